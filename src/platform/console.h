#pragma once

#include <QByteArrayView>
#include <cstdio>

// Where the support commands write. The client is a GUI program on Windows: it starts
// without a console, and what it prints goes nowhere unless it joins the console of
// the command prompt that started it. lumiva-vpn-cli, the console program beside it,
// has one from the start (and gives cmd and PowerShell its exit code).
namespace console {

// Joins the parent's console for the standard streams that lead nowhere; streams
// that were redirected to a file or a pipe stay as they are. Does nothing where
// programs always inherit their parent's terminal.
void useParentConsole();

// Writes UTF-8 text to `stream` (stdout or stderr) and flushes it. A Windows console
// shows bytes in its own code page (866 on a Russian system), so there the text goes
// as UTF-16 through WriteConsoleW; a file or a pipe gets the UTF-8 bytes as they are.
void write(std::FILE *stream, QByteArrayView utf8);

} // namespace console
