#include "fake_logind.h"

#include <QDBusMessage>
#include <QDBusMetaType>

QDBusArgument &operator<<(QDBusArgument &argument, const SessionRow &row)
{
    argument.beginStructure();
    argument << row.id << row.uid << row.user << row.seat << row.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SessionRow &row)
{
    argument.beginStructure();
    argument >> row.id >> row.uid >> row.user >> row.seat >> row.path;
    argument.endStructure();
    return argument;
}

FakeLogind::FakeLogind(QDBusConnection bus) : _bus(std::move(bus))
{
    qRegisterMetaType<QDBusObjectPath>();
    qDBusRegisterMetaType<SessionRow>();
    qDBusRegisterMetaType<QList<SessionRow>>();
    _registered = _bus.registerService(QStringLiteral("org.freedesktop.login1")) &&
                  _bus.registerObject(QStringLiteral("/org/freedesktop/login1"), this,
                                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
}

void FakeLogind::add(const QString &id, uint uid, const QString &seat, bool active)
{
    auto &session = _sessions[id];
    session.row = {id, uid, QString::number(uid), seat,
                   QDBusObjectPath(QStringLiteral("/org/freedesktop/login1/session/s") + id)};
    session.object = std::make_unique<FakeSession>();
    session.object->active = active || seat.isEmpty();
    session.object->state = active ? QStringLiteral("active") : QStringLiteral("online");
    _bus.registerObject(session.row.path.path(), session.object.get(), QDBusConnection::ExportAllProperties);
    emit SessionNew(id, session.row.path);
}

void FakeLogind::remove(const QString &id)
{
    const QDBusObjectPath path = _sessions.at(id).row.path;
    _bus.unregisterObject(path.path());
    _sessions.erase(id);
    emit SessionRemoved(id, path);
}

void FakeLogind::close(const QString &id)
{
    Session &session = _sessions.at(id);
    session.object->state = QStringLiteral("closing");
    session.object->active = false;
    QDBusMessage changed = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/login1/user/_%1").arg(session.row.uid),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    changed << QStringLiteral("org.freedesktop.login1.User")
            << QVariantMap{{QStringLiteral("Display"),
                            QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))}}
            << QStringList();
    _bus.send(changed);
}

QList<SessionRow> FakeLogind::ListSessions()
{
    ++_listed;
    QList<SessionRow> rows;
    for (const auto &[id, session] : _sessions)
        rows << session.row;
    return rows;
}
