#pragma once

#include <QString>

// Where the client finds sing-box: only beside its own executable, under the
// platform's file name.
namespace executable_paths {

// "sing-box.exe" on Windows, "sing-box" elsewhere.
QString singBoxFileName();

// The directory of the running executable, symbolic links resolved.
QString clientDirectory();

// `directory` and `fileName` joined, with the platform's separators.
QString nativeJoin(const QString &directory, const QString &fileName);

} // namespace executable_paths
