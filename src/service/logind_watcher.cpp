#include "service/logind_watcher.h"

#include "service/logind_sessions.h"
#include "support/task_scope.h"

#include <QDBusError>
#include <QDebug>
#include <QPointer>

LogindWatcher::LogindWatcher(QDBusConnection bus, QObject *parent) : QObject(parent), _bus(std::move(bus)) {}

void LogindWatcher::start()
{
    const QString logind = QStringLiteral("org.freedesktop.login1");
    const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
    for (const QString &name :
         {QStringLiteral("SessionNew"), QStringLiteral("SessionRemoved"), QStringLiteral("UserRemoved")})
        _bus.connect(logind, QStringLiteral("/org/freedesktop/login1"), manager, name, this,
                     SLOT(_recount()));
    _bus.connect(logind, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("PropertiesChanged"), {QStringLiteral("org.freedesktop.login1.User")},
                 QString(), this, SLOT(_recount()));
    _recount();
}

void LogindWatcher::_recount() { TaskScope::launch(_count()); }

QCoro::Task<> LogindWatcher::_count()
{
    // One count at a time; a change during it makes one more count after it.
    if (_counting) {
        _countAgain = true;
        co_return;
    }
    const QPointer<LogindWatcher> self(this);
    _counting = true;
    do {
        _countAgain = false;
        const std::optional<QSet<QString>> signedIn = co_await logind_sessions::signedIn(_bus);
        if (!self)
            co_return;
        if (!signedIn) {
            if (!std::exchange(_toldUnanswered, true))
                qWarning().noquote() << "logind does not say who is signed in (" +
                                            (_bus.isConnected()
                                                 ? QStringLiteral("no answer on the system bus")
                                                 : _bus.lastError().message()) +
                                            QStringLiteral("): an engine does not stop when its owner's "
                                                           "sessions end");
            continue;
        }
        const QSet<QString> before = _signedIn.value_or(QSet<QString>{});
        _signedIn = signedIn;
        for (const QString &account : before) {
            if (!signedIn->contains(account))
                emit accountEnded(account);
        }
    } while (self && _countAgain);
    if (self)
        _counting = false;
}
