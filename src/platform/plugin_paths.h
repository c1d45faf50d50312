#pragma once

// Where Qt loads its plugins from (the platform, the style, TLS, image formats): code
// that runs inside the client. Qt adds the folders of QT_PLUGIN_PATH and reads the
// platform plugin from QT_QPA_PLATFORM_PLUGIN_PATH, which anything that starts the
// client can set; on Windows, where the package carries its plugins beside the client,
// the client's own folder is the only one Qt may read.
namespace plugin_paths {

// Drops both variables from the environment (children inherit none either) and sets
// the folders. Must run before the application object is made: the platform plugin is
// loaded while it is constructed.
void confineToClient();

} // namespace plugin_paths
