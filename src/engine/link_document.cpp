#include "engine/link_document.h"

#include "engine/singbox_config.h"
#include "links/link_scheme.h"
#include "links/wireguard_conf.h"

std::optional<LinkDocument> LinkDocument::read(const QString &link)
{
    if (familyOf(link) == LinkFamily::awg) {
        const std::optional<QString> conf = decodeWireGuardPayload(link, Base64Padding::added);
        return conf ? std::optional(LinkDocument{Kind::awgConfiguration, *conf}) : std::nullopt;
    }
    const std::optional<QString> document = SingBoxConfig::fromUri(link);
    return document ? std::optional(LinkDocument{Kind::document, *document}) : std::nullopt;
}

std::optional<QString> LinkDocument::unresolvedDocument() const
{
    return kind == Kind::document ? std::optional(text) : SingBoxConfig::fromWgConf(text);
}
