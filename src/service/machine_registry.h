#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Values of the machine's registry that the engine service keeps for itself, under
// HKEY_LOCAL_MACHINE in its 64-bit view. Only administrators and SYSTEM may create a key
// under HKEY_LOCAL_MACHINE\SOFTWARE, so whatever is found there was put there by one of them:
// unlike a folder, whose security Wine cannot keep, it needs no check when it is read.
// Windows only.
namespace machine_registry {

// Whether `path` names the registry ("HKEY_LOCAL_MACHINE\…") rather than a file.
bool names(const QString &path);
// Creates the key, for SYSTEM and Administrators alone, unless it is there; why not, or none.
std::optional<QString> makeKey(const QString &key);

bool exists(const QString &path);
// The text of the string value at `path` (its key, a backslash, its name), as UTF-8.
std::optional<QByteArray> read(const QString &path);
// Writes `utf8` as that value in one step, and flushes it to disk before it returns.
std::optional<QString> write(const QString &path, const QByteArray &utf8);

} // namespace machine_registry
