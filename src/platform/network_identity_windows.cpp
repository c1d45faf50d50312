// GetIpForwardTable2 and its rows come with Windows Vista's API level; Qt 6 runs on Windows 10 only.
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0600
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif

#include "platform/network_identity.h"

// In this order: winsock2 before windows, and both before the IP helper's headers,
// whose rows need ws2ipdef's address types.
#include <winsock2.h>
#include <ws2ipdef.h>

#include <windows.h>

#include <iphlpapi.h>
#include <netioapi.h>

#include <map>

namespace {

// Tunnel and virtual adapters, sing-box's wintun adapter and the system's own tunnels
// (Teredo, 6to4, IP-HTTPS) among them, carry default routes that are no network of the
// machine's.
bool isTunnelType(quint64 type) { return type == IF_TYPE_TUNNEL || type == IF_TYPE_PROP_VIRTUAL; }

QHostAddress nextHopOf(const SOCKADDR_INET &hop)
{
    QHostAddress address;
    if (hop.si_family == AF_INET)
        address = QHostAddress(ntohl(hop.Ipv4.sin_addr.s_addr));
    else if (hop.si_family == AF_INET6) // the bytes alone: the scope is the interface, named beside it
        address = QHostAddress(reinterpret_cast<const quint8 *>(hop.Ipv6.sin6_addr.s6_addr));
    const bool onLink =
        address == QHostAddress(QHostAddress::AnyIPv4) || address == QHostAddress(QHostAddress::AnyIPv6);
    return onLink ? QHostAddress() : address;
}

// Each interface's metric by family and LUID. The route's metric is an offset on its
// interface's: the system compares their sum. Empty where the table cannot be had (Wine has
// none); the route's own metrics decide then.
std::map<std::pair<ADDRESS_FAMILY, quint64>, quint64> interfaceMetrics()
{
    std::map<std::pair<ADDRESS_FAMILY, quint64>, quint64> metrics;
    PMIB_IPINTERFACE_TABLE table = nullptr;
    if (GetIpInterfaceTable(AF_UNSPEC, &table) != NO_ERROR)
        return metrics;
    for (ULONG index = 0; index < table->NumEntries; ++index) {
        const MIB_IPINTERFACE_ROW &row = table->Table[index];
        metrics[{row.Family, row.InterfaceLuid.Value}] = row.Metric;
    }
    FreeMibTable(table);
    return metrics;
}

QString aliasOf(const NET_LUID &luid)
{
    wchar_t alias[IF_MAX_STRING_SIZE + 1] = {};
    if (ConvertInterfaceLuidToAlias(&luid, alias, IF_MAX_STRING_SIZE + 1) != NO_ERROR)
        return {};
    return QString::fromWCharArray(alias);
}

} // namespace

std::optional<QString> network_identity::current(const QString &)
{
    // sing-box's own routes are 0.0.0.0/1 and 128.0.0.0/1 (and ::/1, 8000::/1) through its
    // adapter: only the /0 routes are the machine's default routes.
    PMIB_IPFORWARD_TABLE2 table = nullptr;
    if (GetIpForwardTable2(AF_UNSPEC, &table) != NO_ERROR)
        return std::nullopt;
    const auto metrics = interfaceMetrics();
    std::vector<DefaultRoute> routes;
    for (ULONG index = 0; index < table->NumEntries; ++index) {
        const MIB_IPFORWARD_ROW2 &row = table->Table[index];
        const ADDRESS_FAMILY family = row.DestinationPrefix.Prefix.si_family;
        if (row.DestinationPrefix.PrefixLength != 0 || (family != AF_INET && family != AF_INET6) ||
            isTunnelType(row.InterfaceLuid.Info.IfType))
            continue;
        DefaultRoute route;
        route.gateway = nextHopOf(row.NextHop);
        route.interfaceName = aliasOf(row.InterfaceLuid);
        const auto interfaceMetric = metrics.find({family, row.InterfaceLuid.Value});
        route.metric = quint64(row.Metric) + (interfaceMetric == metrics.end() ? 0 : interfaceMetric->second);
        route.ipv6 = family == AF_INET6;
        routes.push_back(std::move(route));
    }
    FreeMibTable(table);
    return describe(routes);
}
