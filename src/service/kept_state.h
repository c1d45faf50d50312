#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Where the engine service keeps what must outlive it (the guard's intent): a state
// directory that only it may enter, or on Windows, by default, a key of the machine's
// registry under HKEY_LOCAL_MACHINE\SOFTWARE, where only administrators may create one and
// which neither an upgrade nor Wine's missing file security touches. Either is named like a
// directory, and what it keeps like a file in it: the value "guard.json" of the key
// "HKEY_LOCAL_MACHINE\SOFTWARE\Lumiva\lumiva-vpn-service" is
// "HKEY_LOCAL_MACHINE\SOFTWARE\Lumiva\lumiva-vpn-service\guard.json".
namespace kept_state {

// Makes the directory (PrivateDirectory::at) or the key ready; why not, or none.
std::optional<QString> prepare(const QString &location);
// What is kept as `name` in `location`.
QString pathIn(const QString &location, const QString &name);

bool exists(const QString &path);
// The bytes kept at `path`; none when nothing is.
std::optional<QByteArray> read(const QString &path);
// Keeps `bytes` at `path` whole, in place of what was there, or changes nothing; why it
// could not, or none.
std::optional<QString> write(const QString &path, const QByteArray &bytes);

} // namespace kept_state
