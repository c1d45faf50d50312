#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QSet>
#include <QString>
#include <optional>

// What logind (org.freedesktop.login1 on the system bus, a name only root may own) says
// of who is signed in. Every question has a deadline: a logind that does not answer in
// time counts as one that cannot tell.
namespace logind_sessions {

// Whether the account `uid` holds the active session of a seat: its person sits at the
// machine. An SSH session has no seat; a session switched away from is not active. False
// when logind cannot tell.
QCoro::Task<bool> activeOnSeat(QDBusConnection bus, uint uid);

// The accounts (uids in decimal) with a person's session that is not closing: a logout
// whose processes linger leaves a closing session, and the service manager's or cron's
// sessions are no person's. None when logind cannot tell.
QCoro::Task<std::optional<QSet<QString>>> signedIn(QDBusConnection bus);

} // namespace logind_sessions
