/*
 * Fills the names from the current account, and checks a peer in steps: from the pipe to a process
 * id, then to that process's SID.
 */
#include "platform/instance_socket.h"

#include "platform/windows_account.h"

#include <QLocalSocket>

#include <windows.h>

QString instance_socket::nameForCurrentUser()
{
    return pipeNameFor(windows_account::currentSid(), windows_account::currentSession());
}

QString instance_socket::lockNameForCurrentUser() { return mutexNameFor(windows_account::currentSid()); }

bool instance_socket::peerIsCurrentUser(const QLocalSocket &socket, Peer peer)
{
    const auto pipe = reinterpret_cast<HANDLE>(socket.socketDescriptor());
    ULONG pid = 0;
    // The role must be the other end's: asking for one's own end gives this process's id, which
    // would always match.
    const BOOL found = peer == Peer::server ? GetNamedPipeServerProcessId(pipe, &pid)
                                            : GetNamedPipeClientProcessId(pipe, &pid);
    if (!found)
        return false;
    const QString own = windows_account::currentSid();
    // Without the emptiness test, an unknown own SID would equal an empty answer for the peer.
    return !own.isEmpty() && own == windows_account::sidOfProcess(pid);
}

void instance_socket::allowForegroundHandover() { AllowSetForegroundWindow(ASFW_ANY); }
