#include "platform/engine_process.h"

#include <QProcess>

#include <csignal>
#include <unistd.h>

// The tunnel outlives the client when the client goes away without stopping it: in a
// session of its own, sing-box takes no hang-up meant for the client's terminal, and with
// SIGPIPE ignored, its log lines written to a pipe nobody reads any more fail quietly
// instead of ending it.
void engine_process::prepare(QProcess &process)
{
    process.setChildProcessModifier([] {
        ::setsid();
        ::signal(SIGPIPE, SIG_IGN);
    });
}

// SIGTERM: sing-box removes its policy-routing rules and closes its TUN device.
void engine_process::askToStop(QProcess &process) { process.terminate(); }
