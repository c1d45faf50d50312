#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace private_file {

// Writes `bytes` to `path` readable by the owner only (0600 where files have
// modes) and replaces the old file in one step: the bytes go to a fresh file
// beside it, which is then renamed over the path. A file or symbolic link that
// someone planted at the path is replaced, never written through.
// Gives why it failed, or none.
std::optional<QString> writeAtomically(const QString &path, const QByteArray &bytes);

// Makes sure a file is at `path` that only this account may read or write, creating it
// empty when missing; one that is there must be that already, and no link. On Windows,
// where the engine service is its one user: SYSTEM's and Administrators' alone
// (admin_only_rules). Gives why not, or none.
std::optional<QString> ensure(const QString &path);

// Renames `source` over `target`, replacing the entry at `target` itself (a
// symbolic link there is not followed). Gives why it failed, or none.
std::optional<QString> replace(const QString &source, const QString &target);

} // namespace private_file
