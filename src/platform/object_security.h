#pragma once

#include "platform/admin_only_rules.h"

#include <QString>
#include <optional>

// Files and directories for the engine service's eyes alone (admin_only_rules), made and
// checked through Win32. Windows only.
namespace object_security {

enum class Kind { directory, file };

// Creates the directory or the (empty) file at `path` with admin_only_rules' descriptor,
// or, when something is there already, checks that it is of that kind, no link to
// elsewhere, and SYSTEM's and Administrators' alone. Why not, or none.
std::optional<QString> makeAdminOnly(const QString &path, Kind kind);

} // namespace object_security
