#pragma once

#include <QStringList>

// The client's own command line.
namespace command_line {

// The arguments as text, the program first. Windows hands a program its command line
// as UTF-16 and argv only in the ANSI code page, so there it is read from the system
// and a key in Cyrillic or any other script survives.
QStringList arguments(int argc, char **argv);

// Overwrites every sign-in link in the process's own memory, so that other local users
// who list processes no longer see it (a link carries the access key). Where the
// system keeps the command line apart from argv, it does nothing.
void scrubSignInLinks(int argc, char **argv);

} // namespace command_line
