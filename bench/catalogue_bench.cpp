// Building the catalogue from a large subscription must stay interactive: it runs on
// the UI thread whenever a subscription arrives.
#include "controllers/server_catalogue.h"
#include "services/marzban_service.h"

#include <benchmark/benchmark.h>

#include <array>

namespace {

// Names as operators write them: leading flags, country prefixes, English and Russian
// place names, and names no test recognises (those run every pass of the flag table).
constexpr std::array<const char16_t *, 8> places = {
    u"🇩🇪 Frankfurt", u"NL-Amsterdam", u"Стокгольм", u"Tokyo",
    u"Белые списки", u"Нью-Йорк",     u"Mars Base", u"Кишинев",
};

QString percentFree(const QString &remark)
{
    return QString::fromLatin1(remark.toUtf8().toPercentEncoding());
}

// `lines` subscription lines in groups of four per location: a VLESS link for BUNKER,
// its AWG pair for SPEED, a Hysteria2 link, and every tenth location a second VLESS
// link that pairs with nothing, so the slowest pairing rule is exercised too.
QList<ParsedLink> subscription(int lines)
{
    QList<ParsedLink> links;
    links.reserve(lines);
    const QString awgBody = QString(400, u'Q');
    for (int location = 0; links.size() < lines; ++location) {
        const QString place = QString::fromUtf16(places[size_t(location) % places.size()]);
        const QString name = QStringLiteral("%1 %2").arg(place).arg(location);
        const QString host = QStringLiteral("n%1.edge.example").arg(location);
        const auto add = [&](const QString &remark, const QString &head) {
            if (links.size() < lines)
                links.append({remark, head + QLatin1Char('#') + percentFree(remark)});
        };
        add(name + QStringLiteral(" (Bunker)"),
            QStringLiteral(
                "vless://6f1c0a5e-2b7d-4e8a-9c3f-0d2e4b6a8c1e@%1:443?security=reality"
                "&sni=www.example.com&fp=chrome&pbk=Zk9vXQ&sid=ab12&type=tcp&flow=xtls-rprx-vision")
                .arg(host));
        add(name + QStringLiteral(" (Speed)"), QStringLiteral("awg://") + awgBody);
        add(name, QStringLiteral("hysteria2://secret@%1:8443?sni=%1").arg(host));
        if (location % 10 == 0)
            add(QStringLiteral("Reserve %1").arg(location),
                QStringLiteral("vless://6f1c0a5e@r%1.edge.example:443").arg(location));
        else
            add(name + QStringLiteral(" Max"), QStringLiteral("wireguard://") + awgBody);
    }
    return links;
}

void buildCatalogue(benchmark::State &state)
{
    const QList<ParsedLink> links = subscription(int(state.range(0)));
    QList<ServerNode> servers;
    for (auto _ : state)
        servers = ServerCatalogue::buildServersFromLinks(links);
    state.counters["entries"] = double(servers.size());
}

// The whole way from a 200 answer to the catalogue: the body as the panel sends it
// (Base64 of the lines), read, decoded, walked and built.
void parseAndBuildCatalogue(benchmark::State &state)
{
    QStringList lines;
    for (const ParsedLink &link : subscription(int(state.range(0))))
        lines << link.link;
    const QByteArray body = lines.join(QLatin1Char('\n')).toUtf8().toBase64();
    QList<ServerNode> servers;
    for (auto _ : state) {
        const SubResult result =
            MarzbanService::parseBody(QStringLiteral("bench:443"), body, "text/plain; charset=utf-8");
        servers = ServerCatalogue::buildServersFromLinks(result.links);
    }
    state.counters["entries"] = double(servers.size());
    state.counters["bytes"] = double(body.size());
}

} // namespace

BENCHMARK(buildCatalogue)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(parseAndBuildCatalogue)->Arg(10'000)->Unit(benchmark::kMillisecond);
