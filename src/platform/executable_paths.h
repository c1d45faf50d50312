#pragma once

#include <QString>
#include <optional>

// Where the client finds sing-box: only beside its own executable, under the
// platform's file name.
namespace executable_paths {

// "sing-box.exe" on Windows, "sing-box" elsewhere.
QString singBoxFileName();

// The directory of the running executable, symbolic links resolved.
QString clientDirectory();

// The folder the package keeps Qt's plugins in, told without the application object:
// on Windows the running executable's (windeployqt puts them in its subfolders), empty
// when the system does not say; none elsewhere, where Qt is the system's and finds its
// own plugins.
std::optional<QString> bundledPluginFolder();

// `directory` and `fileName` joined, with the platform's separators.
QString nativeJoin(const QString &directory, const QString &fileName);

// Whether the two paths name one existing file, however each is spelt: Windows gives a
// running program's path as "C:\Program Files\…" and Qt as "C:/Program Files/…", in
// any case of its letters, through a link or a short 8.3 name. False when either is gone.
bool sameFile(const QString &first, const QString &second);

} // namespace executable_paths
