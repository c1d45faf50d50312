#include "platform/engine_rights.h"

bool engine_rights::engineMayMakeTunnel(const QString &enginePath)
{
    static_cast<void>(enginePath);
    return true;
}
