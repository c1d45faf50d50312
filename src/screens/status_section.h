#pragma once

#include "screens/main_screen_model.h"
#include "widgets/implicit_animation.h"

#include <QWidget>

class Clock;
class CrossFadeText;

// The state in words: a large thin headline (dimmed to half while disconnected)
// and the state line under it, each cross-fading when it changes.
// For assistive technology it is a text named by the headline and described by
// the sub-label; a change of state changes its name, which readers announce. While the
// guard blocks the internet it is an alert named by the whole sentence instead. A recovery
// is told twice, never at each of its attempts: by its sentence while it lasts, and by
// "Соединение восстановлено" once the tunnel is back, until the state next changes.
class StatusSection : public QWidget {
    Q_OBJECT
public:
    StatusSection(Clock &clock, QWidget *parent = nullptr);

    void sync(const MainScreenModel::Facts &facts, const QString &stateLine);
    static QString headlineFor(const MainScreenModel::Facts &facts);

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
    bool _wasRecovering = false;
    // The tunnel came back from a recovery and is still up as it came.
    bool _restored = false;
};
