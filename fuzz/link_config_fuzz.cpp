// Any text as a subscription link, turned into the sing-box configuration: it
// gives none or one well-formed JSON document with the proxy tagged "proxy", which
// holds the rules links are checked for.
#include "document_rules.h"
#include "fuzz_support.h"

#include "engine/singbox_config.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString link = fuzz::text(data, size);
    const std::optional<QString> config = SingBoxConfig::fromUri(link);
    if (!config)
        return 0;
    const auto document = nlohmann::ordered_json::parse(config->toStdString(), nullptr, false);
    fuzz::expect(!document.is_discarded() && document.is_object(), "the configuration is JSON", *config);
    // A WireGuard document carries the proxy as an endpoint, every other one as an outbound.
    const char *proxies = document.contains("endpoints") ? "endpoints" : "outbounds";
    fuzz::expect(document.contains(proxies) && document[proxies].is_array() && !document[proxies].empty() &&
                     document[proxies][0].is_object() && document[proxies][0].value("tag", "") == "proxy",
                 "the first outbound or endpoint is the proxy", *config);
    fuzz::expect(document.contains("route") && document["route"].value("final", "") == "proxy",
                 "everything goes through the proxy", *config);
    fuzz::checkDocumentRules(document, *config);
    return 0;
}
