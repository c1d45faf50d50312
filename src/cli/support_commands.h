#pragma once

#include <QStringList>
#include <optional>

// The support commands that run without a window (--version, --print-config,
// --check-key, --remove-autostart, --quit-clients). `arguments` is the command line with the program
// first; `program` is argv[0], for the Qt application that --check-key needs. Gives
// the exit code when the arguments name a command, else none.
std::optional<int> runSupportCommand(const QStringList &arguments, char *program);
