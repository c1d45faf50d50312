#pragma once

#include "models/vpn_status.h"
#include "widgets/implicit_animation.h"

#include <QWidget>

class Clock;
class CrossFadeText;

// The state in words: a large thin headline (dimmed to half while disconnected)
// and the state line under it, each cross-fading when it changes.
// For assistive technology it is a text named by the headline and described by
// the sub-label; a change of state changes its name, which readers announce. While the
// guard blocks the internet it is an alert named by the whole sentence instead.
class StatusSection : public QWidget {
    Q_OBJECT
public:
    StatusSection(Clock &clock, QWidget *parent = nullptr);

    // `stalled`: the tunnel is up but carries no traffic; `blocked`: the guard holds while
    // no tunnel is up.
    void sync(VpnStatus status, bool stalled, bool blocked, const QString &stateLine);
    static QString headlineFor(VpnStatus status, bool stalled, bool blocked);

    CrossFadeText &headline() const { return *_headline; }
    CrossFadeText &subLabel() const { return *_subLabel; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    CrossFadeText *_headline;
    CrossFadeText *_subLabel;
    ImplicitAnimation<double> _headlineOpacity;
    bool _synced = false; // the first state is shown as it is, without a fade
};
