#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <map>
#include <memory>

// One row of logind's ListSessions.
struct SessionRow {
    QString id;
    uint uid = 0;
    QString user;
    QString seat;
    QDBusObjectPath path;
};
Q_DECLARE_METATYPE(SessionRow)

QDBusArgument &operator<<(QDBusArgument &argument, const SessionRow &row);
const QDBusArgument &operator>>(const QDBusArgument &argument, SessionRow &row);

// One logind session, as org.freedesktop.login1.Session shows it.
class FakeSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool Active MEMBER active)
    Q_PROPERTY(QString State MEMBER state)
    Q_PROPERTY(QString Class MEMBER sessionClass)
public:
    bool active = false;
    QString state;
    QString sessionClass = QStringLiteral("user");
};

// org.freedesktop.login1 on a test's own bus (PrivateBus): the sessions a case sets,
// ListSessions, and the signals logind sends as they come and go and as the machine sleeps.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit FakeLogind(QDBusConnection bus);

    bool registered() const { return _registered; }
    int listed() const { return _listed; }

    // A session of `uid`; on no seat when `seat` is empty (SSH), active on it or not.
    void add(const QString &id, uint uid, const QString &seat, bool active);
    void remove(const QString &id);
    // A logout whose processes linger: the session stays, closing, and its user's display
    // changes.
    void close(const QString &id);

public slots:
    QList<SessionRow> ListSessions();

signals:
    void SessionNew(const QString &id, const QDBusObjectPath &path);
    void SessionRemoved(const QString &id, const QDBusObjectPath &path);
    // true just before the machine sleeps, false once it woke.
    void PrepareForSleep(bool start);

private:
    struct Session {
        SessionRow row;
        std::unique_ptr<FakeSession> object;
    };

    QDBusConnection _bus;
    bool _registered = false;
    std::map<QString, Session> _sessions;
    int _listed = 0;
};
