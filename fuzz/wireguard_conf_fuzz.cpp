// Any text as the WireGuard configuration inside a "wireguard://" link: the parser
// reads it line by line, and the WireGuard document comes exactly when the
// configuration passes its check, for this link and for the AWG family's reading.
#include "document_rules.h"
#include "fuzz_support.h"

#include "engine/link_document.h"
#include "engine/singbox_config.h"
#include "links/wireguard_conf.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray conf(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString base64 = QString::fromLatin1(conf.toBase64());
    const QString link = QStringLiteral("wireguard://") + base64;
    const std::optional<QString> config = SingBoxConfig::fromUri(link);
    // Only UTF-8 configurations come through the link's decoding.
    const bool utf8 = QString::fromUtf8(conf).toUtf8() == conf;
    const bool passes = utf8 && !WireGuardConf::read(QString::fromUtf8(conf)).fault();
    fuzz::expect(config.has_value() == passes, "a document exactly for a configuration that passes", link);
    fuzz::expect(LinkDocument::read(QStringLiteral("awg://") + base64).has_value() == passes,
                 "the AWG family's reading refuses the same configurations", link);
    if (!config)
        return 0;
    const auto document = nlohmann::ordered_json::parse(config->toStdString(), nullptr, false);
    fuzz::expect(!document.is_discarded(), "the configuration is JSON", *config);
    const auto &endpoint = document["endpoints"][0];
    fuzz::expect(endpoint.value("type", "") == "wireguard" && endpoint["peers"].size() == 1,
                 "one WireGuard endpoint with one peer", *config);
    fuzz::expect(endpoint["address"][0].get<std::string>().find('/') != std::string::npos,
                 "the interface address carries a prefix length", *config);
    fuzz::checkDocumentRules(document, *config);
    return 0;
}
