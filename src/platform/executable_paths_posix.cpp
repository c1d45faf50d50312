#include "platform/executable_paths.h"

QString executable_paths::singBoxFileName() { return QStringLiteral("sing-box"); }
