#include "platform/logind_sleep.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>

namespace {

const QString logind = QStringLiteral("org.freedesktop.login1");

} // namespace

LogindSleep::LogindSleep(QDBusConnection bus, QObject *parent) : QObject(parent)
{
    const bool listening = bus.isConnected() &&
                           bus.connect(logind, QStringLiteral("/org/freedesktop/login1"),
                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                       QStringLiteral("PrepareForSleep"), this, SLOT(_prepareForSleep(bool)));
    if (!listening) {
        qInfo().noquote() << "no system bus to hear logind on (" + bus.lastError().message() +
                                 "): the machine's sleep and wake go unnoticed";
        return;
    }
    _checkLogindRuns(bus);
}

// A bus without logind (a container, a system run by neither systemd nor elogind) takes the
// match and never sends a thing. Asked without blocking: the client starts meanwhile.
void LogindSleep::_checkLogindRuns(const QDBusConnection &bus)
{
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << logind;
    auto *answer = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<bool> runs = *call;
        if (runs.isError() || !runs.value())
            qInfo().noquote() << "logind is not on the system bus (" +
                                     (runs.isError() ? runs.error().message()
                                                     : QStringLiteral("no owner of ") + logind) +
                                     "): the machine's sleep and wake go unnoticed";
    });
}

void LogindSleep::_prepareForSleep(bool start)
{
    if (start)
        emit sleeping();
    else
        emit woke();
}
