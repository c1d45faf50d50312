#pragma once

#include <QString>
#include <functional>
#include <optional>

// Makes "duvozedad:" links open this client. On Windows the installer registers the
// scheme for the whole machine (HKLM\Software\Classes); a copy started from anywhere
// else (a build folder, an unpacked ZIP) registers itself for its user
// (HKCU\Software\Classes) only where no registration works, and never over the
// installer's. Elsewhere the desktop entry installed by scripts/register-scheme does
// the job and this does nothing.
void registerUrlScheme();

namespace scheme_registration {

// What a start does about the per-user registration.
enum class Action {
    none,       // a registration that works stays as it is
    writeUser,  // none works: this copy becomes the handler for its user
    removeUser, // a per-user one hides the installer's: its program is gone, or this is
                // the installed client and it names another copy
};

// The command a registration runs: the executable, then the link.
QString commandFor(const QString &executable);
// The program that `command` starts: its first argument, quoted or not.
QString programOf(const QString &command);

// Whether two Windows paths name one program: case and separators do not count.
bool sameProgram(const QString &first, const QString &second);

// The decision, from the commands registered for the machine and for the user (none
// where there is no registration), the running client's executable and a test of
// whether a program is still there.
Action decide(const std::optional<QString> &machineCommand, const std::optional<QString> &userCommand,
              const QString &self, const std::function<bool(const QString &)> &programExists);

} // namespace scheme_registration
