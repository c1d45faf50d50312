#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// Whom the client trusts to serve the engine service's pipe, decided from plain values so
// that it is tested on every system. Whoever serves it receives every link the client
// sends, secrets and all, and can claim a tunnel that is not there; any local user can
// create the pipe while no instance exists (an upgrade, a restart, a stopped service).
namespace pipe_server_rules {

// The pipe the installed service listens on (service_message::defaultAddress, which this
// layer cannot see). A pipe of another name is one the user's own environment chose
// (LUMIVA_SERVICE_ADDRESS: tests, development).
inline const QString machinePipe = QStringLiteral("LumivaVPN");

// LocalSystem, whom the service control manager runs the service as.
inline const QString localSystem = QStringLiteral("S-1-5-18");

// What the system says about the other end of an opened pipe.
struct PipeServer {
    QString pipe;           // its name, which \\.\pipe\ goes before
    quint32 pid = 0;        // the process that created this instance; 0 when not told
    QString processAccount; // that process's token user; empty when it cannot be read
    QString owner;          // the pipe's owner; empty when it cannot be read
    QString clientAccount;  // the account this client runs as
};

// Why the client must not speak to `server`, or none. The machine's pipe is trusted only
// when LocalSystem serves it: its process runs as LocalSystem (a standard user may not
// read a LocalSystem process's token), or it is owned by LocalSystem (which only
// LocalSystem, or an administrator who could replace the service anyway, can make it).
// A pipe of another name may also be served by the client's own account.
std::optional<QString> refusal(const PipeServer &server);

} // namespace pipe_server_rules
