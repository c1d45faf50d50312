#pragma once

#include <QStringList>

// The client's own command line.
namespace command_line {

// The arguments as text, the program first.
QStringList arguments(int argc, char **argv);

// Overwrites an argument in the process's own memory, so that other local users who
// list processes no longer see it (a sign-in link carries the access key). Where the
// system keeps the command line apart from this memory, it does nothing.
void scrub(char *argument);

} // namespace command_line
