#include "service/logind_sessions.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QList>
#include <QVariantMap>

namespace {

constexpr int answerWithinMs = 3000;

struct Session {
    uint uid = 0;
    QString seat;
    QString path;
};

QString logind() { return QStringLiteral("org.freedesktop.login1"); }

QCoro::Task<std::optional<QDBusMessage>> ask(QDBusConnection bus, QDBusMessage call)
{
    const QDBusPendingCall pending = bus.asyncCall(call, answerWithinMs);
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage)
        co_return std::nullopt;
    co_return reply;
}

// ListSessions: each session's id, uid, user name, seat and object path.
QCoro::Task<std::optional<QList<Session>>> sessions(QDBusConnection bus)
{
    const std::optional<QDBusMessage> reply =
        co_await ask(bus, QDBusMessage::createMethodCall(logind(), QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("ListSessions")));
    if (!reply || reply->signature() != QLatin1String("a(susso)"))
        co_return std::nullopt;
    const QDBusArgument list = reply->arguments().at(0).value<QDBusArgument>();
    QList<Session> found;
    list.beginArray();
    while (!list.atEnd()) {
        Session session;
        QString id;
        QString user;
        QDBusObjectPath path;
        list.beginStructure();
        list >> id >> session.uid >> user >> session.seat >> path;
        list.endStructure();
        session.path = path.path();
        found.append(session);
    }
    list.endArray();
    co_return found;
}

// The session's properties (Active, State, Class, …); empty when logind cannot give them,
// as for a session that ended after it was listed.
QCoro::Task<QVariantMap> propertiesOf(QDBusConnection bus, QString path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        logind(), path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    call << QStringLiteral("org.freedesktop.login1.Session");
    const std::optional<QDBusMessage> reply = co_await ask(bus, call);
    if (!reply || reply->signature() != QLatin1String("a{sv}"))
        co_return {};
    co_return qdbus_cast<QVariantMap>(reply->arguments().at(0));
}

} // namespace

QCoro::Task<bool> logind_sessions::activeOnSeat(QDBusConnection bus, uint uid)
{
    const std::optional<QList<Session>> listed = co_await sessions(bus);
    for (const Session &session : listed.value_or(QList<Session>{})) {
        if (session.uid != uid || session.seat.isEmpty())
            continue;
        const QVariantMap properties = co_await propertiesOf(bus, session.path);
        if (properties.value(QStringLiteral("Active")).toBool())
            co_return true;
    }
    co_return false;
}

QCoro::Task<std::optional<QSet<QString>>> logind_sessions::signedIn(QDBusConnection bus)
{
    const std::optional<QList<Session>> listed = co_await sessions(bus);
    if (!listed)
        co_return std::nullopt;
    QSet<QString> accounts;
    for (const Session &session : *listed) {
        const QString account = QString::number(session.uid);
        if (accounts.contains(account))
            continue;
        const QVariantMap properties = co_await propertiesOf(bus, session.path);
        // A session whose properties logind did not give still counts: an engine stops
        // only when logind has said that its owner is gone, never on a failed question.
        if (properties.isEmpty() ||
            (properties.value(QStringLiteral("Class")).toString().startsWith(QLatin1String("user")) &&
             properties.value(QStringLiteral("State")).toString() != QLatin1String("closing")))
            accounts.insert(account);
    }
    co_return accounts;
}
