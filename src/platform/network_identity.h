#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <optional>
#include <vector>

// Which network the machine is on, named by its default route: "192.168.1.1 via wlan0", or
// the interface alone for a route with no gateway (a point-to-point link). Remembering what
// worked on each network and noticing a move to another both key on it, so it must name the
// physical network also while a tunnel is up: the tunnel's own default routes are left out.
namespace network_identity {

// The machine's network now, IPv4 first and IPv6 when there is no IPv4 default route; none
// without a default route. Linux reads the routes under `procNetRoot` (normally /proc/net);
// Windows asks GetIpForwardTable2 and ignores the root. Cheap enough to read every second.
std::optional<QString> current(const QString &procNetRoot = QStringLiteral("/proc/net"));

// One default route, as either system lists it.
struct DefaultRoute {
    QHostAddress gateway; // null for a route with none
    QString interfaceName;
    quint64 metric = 0; // the lower, the more preferred
    bool ipv6 = false;
    bool tunnel = false; // through a tunnel's device (sing-box's own, or another's)
};

// The identity of the route the system prefers among `routes`: the lowest metric of the
// IPv4 routes not through a tunnel, else of the IPv6 ones; the first listed on a tie.
std::optional<QString> describe(const std::vector<DefaultRoute> &routes);

// The usable default routes in the text of /proc/net/route and /proc/net/ipv6_route, in the
// order listed. The IPv4 file lists the main table alone; the IPv6 file lists every table,
// sing-box's own (2022) included, which is why a route through a "tun" device counts as a
// tunnel's. A rejecting route (unreachable, prohibit), a route that is not up, a
// source-specific one and any line the kernel would not write are left out.
std::vector<DefaultRoute> procDefaultRoutes(const QByteArray &ipv4Table, const QByteArray &ipv6Table);

} // namespace network_identity
