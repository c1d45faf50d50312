#include "platform/engine_process.h"

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The tunnel outlives the client when the client goes away without stopping it: in a
// session of its own, sing-box takes no hang-up meant for the client's terminal, and with
// SIGPIPE ignored, its log lines written to a pipe nobody reads any more fail quietly
// instead of ending it. Runs in the child, between fork and exec.
void detachFromTerminal()
{
    ::setsid();
    ::signal(SIGPIPE, SIG_IGN);
}

} // namespace

void engine_process::prepare(QProcess &process) { process.setChildProcessModifier(detachFromTerminal); }

// SIGTERM when the parent ends, so that sing-box still removes its routing rules on its
// way out. A parent that ended before the request was made is caught by its pid.
void engine_process::tieToThisProcess(QProcess &process)
{
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        detachFromTerminal();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
    });
}

// SIGTERM: sing-box removes its policy-routing rules and closes its TUN device.
void engine_process::askToStop(QProcess &process) { process.terminate(); }
