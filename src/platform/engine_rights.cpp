#include "platform/engine_rights.h"

namespace {

constexpr quint64 netAdmin = quint64(1) << 12; // CAP_NET_ADMIN

} // namespace

bool engine_rights::engineMayMakeTunnel(const ProcessRights &rights)
{
    if (!(rights.bounding & netAdmin))
        return false;
    if (rights.root || (rights.ambient & netAdmin))
        return true;
    return !rights.noNewPrivileges && (rights.engineFilePermitted & netAdmin);
}
