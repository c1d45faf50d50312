#include "platform/engine_process.h"

#include <QProcess>

void engine_process::prepare(QProcess &) {}

// QProcess::terminate posts WM_CLOSE, which a console program never reads: the
// process is ended outright until a signal sing-box honours is sent instead.
void engine_process::askToStop(QProcess &process) { process.kill(); }
