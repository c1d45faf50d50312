#pragma once

#include <QDBusConnection>
#include <QObject>

// The machine's sleep and wake as logind announces them on the system bus: the manager's
// PrepareForSleep(true) just before it sleeps, PrepareForSleep(false) once it woke (Linux).
class LogindSleep : public QObject {
    Q_OBJECT
public:
    // Listens on `bus` (the system bus, or a test's). Without the bus, or without logind on
    // it, says so once in the log; it tells nothing then.
    explicit LogindSleep(QDBusConnection bus, QObject *parent = nullptr);

signals:
    void sleeping();
    void woke();

private slots:
    void _prepareForSleep(bool start);

private:
    void _checkLogindRuns(const QDBusConnection &bus);
};
