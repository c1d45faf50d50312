#include "platform/pipe_server_rules.h"

namespace pipe_server_rules {

std::optional<QString> refusal(const PipeServer &server)
{
    const auto trusted = [&server](const QString &account) {
        return !account.isEmpty() &&
               (account == localSystem || (server.pipe.compare(machinePipe, Qt::CaseInsensitive) != 0 &&
                                           account == server.clientAccount));
    };
    if (trusted(server.processAccount) || trusted(server.owner))
        return std::nullopt;
    const auto named = [](const QString &account) {
        return account.isEmpty() ? QStringLiteral("an account that cannot be read") : account;
    };
    return QStringLiteral("\\\\.\\pipe\\%1 is served by process %2 of %3 (the pipe's owner: %4), not by "
                          "LocalSystem; nothing is sent to it")
        .arg(server.pipe)
        .arg(server.pid)
        .arg(named(server.processAccount), named(server.owner));
}

} // namespace pipe_server_rules
