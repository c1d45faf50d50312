#pragma once

// Shared by the fuzz targets: the input as text, the controller's private catalogue
// and link rules, and checks that stop the run like a crash when a rule is broken.

#include "controllers/vpn_controller.h"
#include "virtual_clock.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

struct VpnControllerTestAccess {
    static void build(VpnController &controller, const QList<ParsedLink> &links)
    {
        controller._buildServersFromLinks(links);
    }
    static QString normalize(const QString &text) { return VpnController::_normalizeRemark(text); }
    static QString core(const QString &text) { return VpnController::_remarkCore(text); }
    static QString tier(const QString &remark) { return VpnController::_tierFromRemark(remark); }
    static QString flag(const QString &remark) { return VpnController::_flagFromRemark(remark); }
    static std::optional<QString> decodeAwgConf(const QString &link)
    {
        return VpnController::_decodeAwgConf(link);
    }
    static std::optional<std::pair<QString, int>> endpointFromAwgLink(const QString &link)
    {
        if (const auto endpoint = VpnController::_endpointFromAwgLink(link))
            return std::pair(endpoint->host, endpoint->port);
        return std::nullopt;
    }
};

namespace fuzz {

// The input bytes as UTF-8; malformed sequences become U+FFFD, as Qt reads them.
inline QString text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Stops the run with `rule` and the offending value; libFuzzer keeps the input.
inline void expect(bool holds, const char *rule, const QString &value = {})
{
    if (holds)
        return;
    std::fprintf(stderr, "rule broken: %s\nvalue: %s\n", rule, qPrintable(value));
    std::abort();
}

// One controller for the whole run; its clock never moves, so only the catalogue
// rules run, never a timer. Both live until the process ends: the controller's
// latency sweep waits on the clock for good, and a clock destroyed at exit would
// leave that wait behind as a leak the sanitizer reports against the last input.
inline VpnController &controller()
{
    static auto *clock = new VirtualClock;
    static auto *instance = new VpnController(ControllerServices{.clock = clock});
    return *instance;
}

// The catalogue built from `links` must name, rank and flag every named VLESS link.
inline void checkCatalogue(const QList<ParsedLink> &links)
{
    VpnController &catalogue = controller();
    VpnControllerTestAccess::build(catalogue, links);
    const QList<ServerNode> servers = catalogue.servers();
    expect(!servers.isEmpty(), "the catalogue is never empty");
    expect(catalogue.selectedServer().id() == servers.first().id(), "a rebuild selects the first entry",
           catalogue.selectedServer().id());
    static const QStringList tiers{QStringLiteral("ОСНОВНОЙ"), QStringLiteral("ПРИВАТНЫЙ"),
                                   QStringLiteral("ПРО"), QStringLiteral("МАКС")};
    for (const ServerNode &server : servers) {
        expect(tiers.contains(server.tier()), "every tier is one of the four labels", server.tier());
        expect(!server.name().isEmpty(), "every entry has a name", server.id());
    }
    const auto named = std::count_if(links.begin(), links.end(), [](const ParsedLink &link) {
        return link.isVless() && !link.remark.isEmpty();
    });
    if (named > 0)
        expect(servers.size() == named, "one entry per named VLESS link", QString::number(servers.size()));
}

} // namespace fuzz
