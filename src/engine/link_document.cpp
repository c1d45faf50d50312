#include "engine/link_document.h"

#include "engine/singbox_config.h"
#include "links/link_scheme.h"
#include "links/wireguard_conf.h"

std::optional<LinkDocument> LinkDocument::read(const QString &link)
{
    return withoutFault(readOrFault(link));
}

std::variant<LinkDocument, LinkFault> LinkDocument::readOrFault(const QString &link)
{
    if (const std::optional<LinkFamily> family = familyOf(link); family && carriesWireGuardConfiguration(*family)) {
        // As the document builder reads them: only the AWG family's Base64 may lack its padding.
        const std::optional<QString> conf = decodeWireGuardPayload(
            link, *family == LinkFamily::awg ? Base64Padding::added : Base64Padding::required);
        if (!conf)
            return LinkFault::unreadable;
        // A name in the endpoint passes as it stands; the resolved configuration is
        // checked again when it becomes the document.
        if (const std::optional<LinkFault> fault = WireGuardConf::read(*conf).fault())
            return *fault;
        return LinkDocument{Kind::wireGuardConfiguration, *conf};
    }
    SingBoxConfig::Result document = SingBoxConfig::documentOf(link);
    if (const LinkFault *fault = std::get_if<LinkFault>(&document))
        return *fault;
    return LinkDocument{Kind::document, std::get<QString>(std::move(document))};
}

std::optional<QString> LinkDocument::unresolvedDocument() const
{
    return kind == Kind::document ? std::optional(text) : SingBoxConfig::fromWgConf(text);
}
