#pragma once

#include <QtGlobal>

class QProcess;

// How the runner starts and stops the sing-box process, where that differs by system.
namespace engine_process {

// Readies the process before it starts.
void prepare(QProcess &process);

// Readies an engine that must not outlive this process (the service that owns it): a
// service that dies takes its tunnel with it, so a restarted one starts clean. Linux: the
// kernel kills the engine when its parent ends; Windows: the engine joins a job that is
// killed when the last handle to it, this process's, closes. Call before the start.
void tieToThisProcess(QProcess &process);

// Asks sing-box to stop and clean up after itself (routes, rules, DNS) before it exits.
// The runner kills it when it has not gone within its grace.
void askToStop(QProcess &process);

#ifdef Q_OS_WIN
// The same request by process id, which also reaches an engine that an earlier run of the
// client started: sing-box leads a process group of its own on a console of its own.
// False when it cannot be delivered. The caller holds a handle to the process, so the
// id cannot have passed to another one.
bool askToStop(quint32 pid);
#endif

} // namespace engine_process
