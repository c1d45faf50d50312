#pragma once

#include <QString>

// Start at login on Windows: a value in the user's own
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run, which Explorer runs at that
// user's logon with the user's rights. Plain text built from plain values, so that what
// it says is checked everywhere; only writing it needs Windows.
namespace autostart_run_value {

// The value's name under the Run key.
QString name();

// The command line the value holds: `executable`, a Windows path, quoted as a program's
// name is (Windows reads it up to the closing quote, backslashes and all; a path holds
// no quote), then "--hidden". Unquoted, a path with a space would start "C:\Program".
QString commandFor(const QString &executable);

} // namespace autostart_run_value
