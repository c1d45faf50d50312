#include "platform/interface_counters.h"

#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <winsock2.h>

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
