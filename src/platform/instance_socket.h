#pragma once

#include <QString>

class QLocalSocket;

// The per-user local socket through which a second start of the client reaches
// the first. Everything here differs between Windows (named pipes) and the rest.
namespace instance_socket {

// The socket's name for the signed-in user account: a path in the user's own
// runtime directory, or a named pipe carrying the user's SID.
QString nameForCurrentUser();

enum class Peer { server, client };

// Whether the process at the other end of `socket` runs as this user account,
// so a sign-in key never travels to, or comes from, anyone else.
bool peerIsCurrentUser(const QLocalSocket &socket, Peer peer);

// Lets the running client bring its window to the front when this process asks
// it to (Windows keeps the foreground from processes that were not given it).
void allowForegroundHandover();

} // namespace instance_socket
