#include "platform/engine_process.h"

#include <QProcess>

void engine_process::prepare(QProcess &) {}

// SIGTERM: sing-box removes its policy-routing rules and closes its TUN device.
void engine_process::askToStop(QProcess &process) { process.terminate(); }
