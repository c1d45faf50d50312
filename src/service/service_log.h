#pragma once

#include <QString>
#include <optional>

// The service's own log file, for a service that nobody's console shows (the Windows
// service control manager's; systemd's journal takes standard error). Each message is a
// line with its time; a file over 1 MB at start is kept once as "<file>.old". The file is
// the service's alone (private_file::ensure): one that others may read is not written.
namespace service_log {

// From now on, Qt's messages go to `path` too. Why it cannot be opened, or none.
std::optional<QString> writeTo(const QString &path);

} // namespace service_log
