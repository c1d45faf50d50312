#pragma once

#include <QString>

class QLocalSocket;

// The per-user local socket through which a second start of the client reaches
// the first, and the lock that tells a start whether it is the first. Everything
// here differs between Windows (named pipes, named mutexes) and the rest.
namespace instance_socket {

// The socket's name for the signed-in user: a path in the user's private directory,
// or a named pipe carrying the user's SID and session.
QString nameForCurrentUser();

// The name of the InstanceLock of the user's session: a file beside the socket, or
// a session-local mutex carrying the user's SID.
QString lockNameForCurrentUser();

// The Windows names for an account's SID and a session. Pipe names are machine-wide,
// so the session is part of the pipe's; a "Local\" mutex lives in its session already.
// Built everywhere, so that the rule is tested everywhere; empty without a SID.
QString pipeNameFor(const QString &userSid, quint32 session);
QString mutexNameFor(const QString &userSid);

enum class Peer { server, client };

// Whether the process at the other end of `socket` runs as this user account,
// so a sign-in key never travels to, or comes from, anyone else.
bool peerIsCurrentUser(const QLocalSocket &socket, Peer peer);

// Lets the running client bring its window to the front when this process asks
// it to (Windows keeps the foreground from processes that were not given it).
void allowForegroundHandover();

} // namespace instance_socket
