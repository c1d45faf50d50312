// GetIfEntry2 and its row come with Windows Vista's API level; Qt 6 runs on Windows 10 only.
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0600
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif

#include "platform/interface_counters.h"

// In this order: winsock2 before windows, and both before the IP helper's headers,
// whose device rows need ws2ipdef's address types.
#include <winsock2.h>
#include <ws2ipdef.h>

#include <windows.h>

#include <iphlpapi.h>
#include <netioapi.h>

std::optional<TrafficCounters> interface_counters::read(const QString &name, const QString &)
{
    if (!isPlainName(name))
        return std::nullopt;
    MIB_IF_ROW2 row{};
    if (ConvertInterfaceAliasToLuid(reinterpret_cast<const wchar_t *>(name.utf16()), &row.InterfaceLuid) !=
        NO_ERROR)
        return std::nullopt;
    if (GetIfEntry2(&row) != NO_ERROR)
        return std::nullopt;
    return TrafficCounters{row.InOctets, row.OutOctets};
}
