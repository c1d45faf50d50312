#pragma once

#include "screens/aligned_ticks.h"

#include <QWidget>

struct ConnectionError;
class SeenWatch;
class VpnController;

// The quiet line under the state while the client brings the tunnel back: what failed and,
// while it waits, when the next try comes ("Нет ответа от локации: трафик не проходит через
// туннель · повтор через 10 с").
// The wait is counted down once a second, on the second, and only while the line can be
// seen: otherwise no timer runs. For assistive technology an alert named by what failed; the
// countdown is left out of it, so that a reader is not told every second.
class RecoveryLine : public QWidget {
    Q_OBJECT
public:
    explicit RecoveryLine(VpnController &controller, QWidget *parent = nullptr);

    // Follows the controller's recovery: called whenever it changes.
    void sync();
    // What failed, in the user's words (FailureWording's what).
    const QString &cause() const { return _cause; }
    // "повтор через 10 с" while a wait runs; empty otherwise.
    const QString &countdown() const { return _countdown; }
    QSize sizeHint() const override;

    static QString causeLine(const ConnectionError &cause);
    static QString countdownFor(qint64 untilMs);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _refresh();

    VpnController &_controller;
    QString _cause;
    QString _countdown;
    AlignedTicks _ticks;
    SeenWatch *_seen;
};
