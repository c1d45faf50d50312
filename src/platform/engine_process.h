#pragma once

class QProcess;

// How the runner starts and stops the sing-box process, where that differs by system.
namespace engine_process {

// Readies the process before it starts.
void prepare(QProcess &process);

// Asks sing-box to stop and clean up after itself (routes, rules, DNS) before it exits.
// The runner kills it when it has not gone within its grace.
void askToStop(QProcess &process);

} // namespace engine_process
