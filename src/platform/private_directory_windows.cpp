#include "platform/private_directory.h"

#include <QDir>

PrivateDirectory PrivateDirectory::forCurrentUser() { return {QDir::tempPath(), {}}; }
