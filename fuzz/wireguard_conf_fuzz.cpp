// Any text as the WireGuard configuration inside a "wireguard://" link: the parser
// reads it line by line and always builds the WireGuard document.
#include "fuzz_support.h"

#include "engine/singbox_config.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray conf(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString link = QStringLiteral("wireguard://") + QString::fromLatin1(conf.toBase64());
    const std::optional<QString> config = SingBoxConfig::fromUri(link);
    // Only UTF-8 configurations come through the link's decoding.
    const bool utf8 = QString::fromUtf8(conf).toUtf8() == conf;
    fuzz::expect(config.has_value() == utf8, "a UTF-8 configuration always gives a document", link);
    if (!config)
        return 0;
    const auto document = nlohmann::ordered_json::parse(config->toStdString(), nullptr, false);
    fuzz::expect(!document.is_discarded(), "the configuration is JSON", *config);
    const auto &endpoint = document["endpoints"][0];
    fuzz::expect(endpoint.value("type", "") == "wireguard" && endpoint["peers"].size() == 1,
                 "one WireGuard endpoint with one peer", *config);
    fuzz::expect(endpoint["address"][0].get<std::string>().find('/') != std::string::npos,
                 "the interface address carries a prefix length", *config);
    return 0;
}
