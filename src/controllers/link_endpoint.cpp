#include "controllers/link_endpoint.h"

#include "links/link_scheme.h"
#include "links/proxy_link.h"
#include "links/wireguard_conf.h"
#include "engine/link_document.h"

std::optional<QString> linkEndpoint(const QString &link)
{
    if (familyOf(link) == LinkFamily::awg) {
        const std::optional<LinkDocument> read = LinkDocument::read(link);
        const std::optional<QString> value =
            read ? WireGuardConf::firstEndpointValue(read->text) : std::optional<QString>();
        const std::optional<WireGuardEndpoint> endpoint =
            value ? WireGuardEndpoint::split(*value) : std::optional<WireGuardEndpoint>();
        if (!endpoint || endpoint->host.isEmpty())
            return std::nullopt;
        return endpoint->host.toLower() + u':' + endpoint->port.trimmed();
    }
    const std::optional<ProxyLink> proxy = ProxyLink::read(link);
    if (!proxy || proxy->host.isEmpty())
        return std::nullopt;
    return proxy->host + u':' + QString::number(proxy->port);
}
