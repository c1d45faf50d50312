#include "service/wfp_filter_plan.h"

using namespace wfp_filter_plan;

namespace {

constexpr Layer everyLayer[] = {Layer::connectV4, Layer::connectV6, Layer::acceptV4, Layer::acceptV6};

bool isV6(Layer layer) { return layer == Layer::connectV6 || layer == Layer::acceptV6; }

Layer connectLayerFor(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol ? Layer::connectV6 : Layer::connectV4;
}

Layer acceptLayerFor(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol ? Layer::acceptV6 : Layer::acceptV4;
}

Filter permit(Layer layer)
{
    Filter filter;
    filter.layer = layer;
    filter.action = Action::permit;
    filter.weight = permitWeight;
    return filter;
}

Filter port(Layer layer, quint16 local, quint16 remote)
{
    Filter filter = permit(layer);
    filter.protocol = udp;
    filter.localPort = local;
    filter.remotePort = remote;
    return filter;
}

Filter icmp(Layer layer, quint8 type)
{
    Filter filter = permit(layer);
    filter.protocol = icmpv6;
    filter.icmpType = type;
    return filter;
}

// What keeps the machine on its network.
void network(QList<Filter> &filters)
{
    // DHCP: the client's port to the server's, and the server's answers to it.
    for (const Layer layer : {Layer::connectV4, Layer::acceptV4})
        filters.append(port(layer, 68, 67));
    for (const Layer layer : {Layer::connectV6, Layer::acceptV6})
        filters.append(port(layer, 546, 547));
    // Router solicitation, neighbour solicitation and advertisement and the listener
    // reports out; router advertisement, neighbour discovery, redirects and the listener
    // query in.
    for (const quint8 type : std::initializer_list<quint8>{133, 135, 136, 131, 143})
        filters.append(icmp(Layer::connectV6, type));
    for (const quint8 type : std::initializer_list<quint8>{134, 135, 136, 137, 130})
        filters.append(icmp(Layer::acceptV6, type));
}

QString layerName(Layer layer)
{
    switch (layer) {
    case Layer::connectV4: return QStringLiteral("connect v4");
    case Layer::connectV6: return QStringLiteral("connect v6");
    case Layer::acceptV4: return QStringLiteral("accept v4");
    case Layer::acceptV6: return QStringLiteral("accept v6");
    }
    return {};
}

QString protocolName(quint8 protocol)
{
    switch (protocol) {
    case tcp: return QStringLiteral("tcp");
    case udp: return QStringLiteral("udp");
    case icmpv6: return QStringLiteral("icmpv6");
    }
    return QStringLiteral("protocol ") + QString::number(protocol);
}

} // namespace

QList<Filter> wfp_filter_plan::filtersFor(const guard_rules::RuleSet &rules)
{
    QList<Filter> filters;
    if (!rules.blocking)
        return filters;
    for (const Layer layer : everyLayer) {
        Filter loopback = permit(layer);
        loopback.loopback = true;
        filters.append(loopback);
    }
    if (rules.tunnel) {
        for (const Layer layer : everyLayer) {
            Filter tunnel = permit(layer);
            tunnel.localInterface = rules.tunnel;
            filters.append(tunnel);
        }
    }
    network(filters);
    for (const guard_rules::Destination &destination : rules.allowed) {
        Filter allowed = permit(connectLayerFor(destination.address));
        allowed.remote = Network{destination.address, isV6(allowed.layer) ? 128 : 32};
        allowed.protocol = destination.protocol == guard_rules::Protocol::udp ? udp : tcp;
        allowed.remotePort = destination.port;
        filters.append(allowed);
    }
    if (rules.allowLan) {
        for (const auto &[address, length] : guard_rules::localNetworks()) {
            for (const Layer layer : {connectLayerFor(address), acceptLayerFor(address)}) {
                Filter local = permit(layer);
                local.remote = Network{address, length};
                filters.append(local);
            }
        }
    }
    // At auth connect a blocked connect fails at once (WSAEACCES), as nftables' reject
    // makes it: no program waits for its own time-out.
    for (const Layer layer : everyLayer) {
        Filter block;
        block.layer = layer;
        filters.append(block);
    }
    for (Filter &filter : filters)
        filter.persistent = rules.lockdown && !filter.localInterface;
    return filters;
}

QString wfp_filter_plan::describe(const Filter &filter)
{
    QStringList words{layerName(filter.layer),
                      filter.action == Action::permit ? QStringLiteral("permit") : QStringLiteral("block"),
                      QStringLiteral("w") + QString::number(filter.weight)};
    if (filter.persistent)
        words << QStringLiteral("persistent");
    if (filter.loopback)
        words << QStringLiteral("loopback");
    if (filter.localInterface)
        words << QStringLiteral("via") << *filter.localInterface;
    if (filter.protocol)
        words << protocolName(*filter.protocol);
    if (filter.icmpType)
        words << QStringLiteral("type") << QString::number(*filter.icmpType);
    if (filter.remote)
        words << QStringLiteral("remote")
              << filter.remote->address.toString() + u'/' + QString::number(filter.remote->prefixLength);
    if (filter.localPort)
        words << QStringLiteral("local port") << QString::number(*filter.localPort);
    if (filter.remotePort)
        words << QStringLiteral("remote port") << QString::number(*filter.remotePort);
    return words.join(u' ');
}
