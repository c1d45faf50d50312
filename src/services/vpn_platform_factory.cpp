#include "services/vpn_platform.h"

#include "services/vpn_platform_windows.h"

std::unique_ptr<VpnPlatform> VpnPlatform::create(Clock &clock)
{
    return std::make_unique<VpnPlatformWindows>(clock);
}
