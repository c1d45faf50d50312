#include "platform/scheme_registration.h"

#include <QDir>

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

bool scheme_registration::sameProgram(const QString &first, const QString &second)
{
    // Read as Windows paths on every system (fromNativeSeparators would not, off Windows).
    const auto normal = [](QString path) { return QDir::cleanPath(path.replace(u'\\', u'/')); };
    return normal(first).compare(normal(second), Qt::CaseInsensitive) == 0;
}

scheme_registration::Action scheme_registration::decide(
    const std::optional<QString> &machineCommand, const std::optional<QString> &userCommand,
    const QString &self, const std::function<bool(const QString &)> &programExists)
{
    const auto works = [&](const std::optional<QString> &command) {
        const QString program = command ? programOf(*command) : QString();
        return !program.isEmpty() && programExists(program);
    };
    // The installed client: the user's links are its own, whatever an older copy wrote.
    const bool installed = works(machineCommand) && sameProgram(programOf(*machineCommand), self);
    if (installed && userCommand && !sameProgram(programOf(*userCommand), self))
        return Action::removeUser;
    if (works(userCommand))
        return Action::none;
    if (works(machineCommand))
        return userCommand ? Action::removeUser : Action::none;
    return Action::writeUser;
}
