#include "platform/network_identity.h"

#include <QtEndian>
#include <algorithm>
#include <array>
#include <cctype>

namespace {

// The route flags both files carry (linux/route.h, linux/ipv6_route.h).
constexpr quint32 routeUp = 0x0001;
constexpr quint32 routeRejects = 0x0200;

// sing-box names its device tun0, tun1… on Linux, as the kernel names any TUN device
// that is given no name.
bool isTunnelDevice(const QString &name) { return name.startsWith(QLatin1String("tun")); }

bool isHexOfSize(const QByteArray &field, qsizetype digits)
{
    return field.size() == digits && std::all_of(field.cbegin(), field.cend(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c));
           });
}

// A field the kernel writes as exactly `digits` hexadecimal digits.
std::optional<quint32> hexNumber(const QByteArray &field, qsizetype digits)
{
    if (!isHexOfSize(field, digits))
        return std::nullopt;
    return field.toUInt(nullptr, 16);
}

std::optional<std::array<quint8, 16>> ipv6Bytes(const QByteArray &field)
{
    if (!isHexOfSize(field, 32))
        return std::nullopt;
    const QByteArray bytes = QByteArray::fromHex(field);
    std::array<quint8, 16> address{};
    std::copy(bytes.cbegin(), bytes.cend(), address.begin());
    return address;
}

bool isUsable(quint32 flags) { return (flags & routeUp) != 0 && (flags & routeRejects) == 0; }

// "eth0  00000000  0101A8C0  0003  0  0  100  00000000  0  0  0": the interface, then the
// destination, gateway, flags, references, use, metric (decimal) and mask. The addresses
// are the network-order bytes printed as a number of this machine's byte order.
std::optional<network_identity::DefaultRoute> ipv4Route(const QByteArray &line)
{
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 8)
        return std::nullopt;
    const std::optional<quint32> destination = hexNumber(fields.at(1), 8);
    const std::optional<quint32> gateway = hexNumber(fields.at(2), 8);
    const std::optional<quint32> flags = hexNumber(fields.at(3), 4);
    const std::optional<quint32> mask = hexNumber(fields.at(7), 8);
    bool metricRead = false;
    const quint64 metric = fields.at(6).toULongLong(&metricRead);
    if (!destination || !gateway || !flags || !mask || !metricRead || *destination != 0 || *mask != 0 ||
        !isUsable(*flags))
        return std::nullopt;
    network_identity::DefaultRoute route;
    route.interfaceName = QString::fromUtf8(fields.at(0));
    if (*gateway != 0)
        route.gateway = QHostAddress(qFromBigEndian(*gateway));
    route.metric = metric;
    route.tunnel = isTunnelDevice(route.interfaceName);
    return route;
}

// "<destination> <length> <source> <length> <next hop> <metric> <references> <use> <flags>
// <device>": addresses as 32 hexadecimal digits, the rest as 2 or 8.
std::optional<network_identity::DefaultRoute> ipv6Route(const QByteArray &line)
{
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() != 10)
        return std::nullopt;
    const auto destination = ipv6Bytes(fields.at(0));
    const std::optional<quint32> destinationLength = hexNumber(fields.at(1), 2);
    const std::optional<quint32> sourceLength = hexNumber(fields.at(3), 2);
    const auto nextHop = ipv6Bytes(fields.at(4));
    const std::optional<quint32> metric = hexNumber(fields.at(5), 8);
    const std::optional<quint32> flags = hexNumber(fields.at(8), 8);
    if (!destination || !destinationLength || !sourceLength || !nextHop || !metric || !flags ||
        *destinationLength != 0 || *sourceLength != 0 || !isUsable(*flags))
        return std::nullopt;
    network_identity::DefaultRoute route;
    route.interfaceName = QString::fromUtf8(fields.at(9));
    if (std::any_of(nextHop->cbegin(), nextHop->cend(), [](quint8 byte) { return byte != 0; }))
        route.gateway = QHostAddress(nextHop->data());
    route.metric = *metric;
    route.ipv6 = true;
    route.tunnel = isTunnelDevice(route.interfaceName);
    return route;
}

} // namespace

std::optional<QString> network_identity::describe(const std::vector<DefaultRoute> &routes)
{
    for (const bool ipv6 : {false, true}) {
        const DefaultRoute *preferred = nullptr;
        for (const DefaultRoute &route : routes) {
            if (route.ipv6 == ipv6 && !route.tunnel && !route.interfaceName.isEmpty() &&
                (!preferred || route.metric < preferred->metric))
                preferred = &route;
        }
        if (preferred)
            return preferred->gateway.isNull()
                       ? preferred->interfaceName
                       : preferred->gateway.toString() + QStringLiteral(" via ") + preferred->interfaceName;
    }
    return std::nullopt;
}

std::vector<network_identity::DefaultRoute> network_identity::procDefaultRoutes(const QByteArray &ipv4Table,
                                                                                const QByteArray &ipv6Table)
{
    std::vector<DefaultRoute> routes;
    for (const QByteArray &line : ipv4Table.split('\n')) {
        if (std::optional<DefaultRoute> route = ipv4Route(line))
            routes.push_back(std::move(*route));
    }
    for (const QByteArray &line : ipv6Table.split('\n')) {
        if (std::optional<DefaultRoute> route = ipv6Route(line))
            routes.push_back(std::move(*route));
    }
    return routes;
}
