#include "platform/scheme_registration.h"

QString scheme_registration::commandFor(const QString &executable)
{
    return u'"' + executable + QStringLiteral("\" \"%1\"");
}

QString scheme_registration::programOf(const QString &command)
{
    const QString trimmed = command.trimmed();
    if (trimmed.startsWith(u'"')) {
        const qsizetype end = trimmed.indexOf(u'"', 1);
        return end < 0 ? QString() : trimmed.mid(1, end - 1);
    }
    return trimmed.section(u' ', 0, 0);
}

scheme_registration::Action scheme_registration::decide(
    const std::optional<QString> &machineCommand, const std::optional<QString> &userCommand,
    const std::function<bool(const QString &)> &programExists)
{
    const auto works = [&](const std::optional<QString> &command) {
        const QString program = command ? programOf(*command) : QString();
        return !program.isEmpty() && programExists(program);
    };
    if (works(userCommand))
        return Action::none;
    if (works(machineCommand))
        return userCommand ? Action::removeUser : Action::none;
    return Action::writeUser;
}
