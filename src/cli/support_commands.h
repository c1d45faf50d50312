#pragma once

#include <QStringList>
#include <optional>

// The support commands that run without a window (--version, --print-config,
// --check-key). Gives the exit code when the arguments name one, else none.
std::optional<int> runSupportCommand(int argc, char **argv);
