#include "cli/check_key_command.h"

#include "controllers/vpn_controller.h"
#include "services/marzban_service.h"
#include "support/clock.h"
#include "support/service_settings.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// The command only reads the catalogue: nothing may start a tunnel from here.
class IdleRunner : public VpnPlatform {
public:
    QCoro::Task<RunnerResult> connectVless(QString) override { co_return _refused(); }
    QCoro::Task<RunnerResult> connectAwg(QString) override { co_return _refused(); }
    QCoro::Task<RunnerResult> disconnect() override { co_return std::nullopt; }
    QCoro::Task<std::variant<QString, RunnerFailure>> getLog() override { co_return QString(); }

private:
    static RunnerFailure _refused()
    {
        return RunnerFailure::missingImplementation(QStringLiteral("no tunnel from --check-key"));
    }
};

Json text(const QString &value) { return value.toStdString(); }

Json textOrNull(const std::optional<QString> &value) { return value ? text(*value) : Json(nullptr); }

Json serverJson(const ServerNode &node)
{
    return Json{{"id", text(node.id())},
                {"code", text(node.code())},
                {"name", text(node.name())},
                {"country", text(node.country())},
                {"tier", text(node.tier())},
                {"ms", node.ms()},
                {"health", text(bareName(node.health()))},
                {"vlessLink", textOrNull(node.vlessLink())},
                {"awgLink", textOrNull(node.awgLink())},
                {"flag", textOrNull(node.flag())}};
}

Json reportJson(const SubResult &result, const QList<ServerNode> &servers)
{
    Json links = Json::array();
    for (const ParsedLink &link : result.links)
        links.push_back(Json{{"remark", text(link.remark)}, {"link", text(link.link)}});
    Json catalogue = Json::array();
    for (const ServerNode &node : servers)
        catalogue.push_back(serverJson(node));
    return Json{{"status", text(bareName(result.status))},
                {"message", textOrNull(result.message)},
                {"vlessLink", textOrNull(result.vlessLink)},
                {"awgLink", textOrNull(result.awgLink)},
                {"hysteriaLink", textOrNull(result.hysteriaLink)},
                {"links", std::move(links)},
                {"servers", std::move(catalogue)}};
}

int exitCodeFor(SubStatus status)
{
    switch (status) {
    case SubStatus::active: return 0;
    case SubStatus::expired: return 2;
    case SubStatus::invalid: return 3;
    case SubStatus::networkError: return 4;
    }
    return 1;
}

} // namespace

int runCheckKeyCommand(int argc, char **argv)
{
    if (argc < 3) {
        std::fputs("usage: lumiva-vpn --check-key KEY\n", stderr);
        return 1;
    }
    // Qt sees the program name only, so the key never lands in its argument list.
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    const QString key = QString::fromLocal8Bit(argv[2]);

    SystemClock clock;
    QNetworkAccessManager network;
    MarzbanService subscriptions(network, clock, ServiceSettings::fromEnvironment());
    const SubResult result = QCoro::waitFor(subscriptions.fetchLinks(key));

    // The catalogue exactly as a signed-in client would hold it after this result.
    ControllerServices services;
    services.clock = &clock;
    services.platform = std::make_unique<IdleRunner>();
    VpnController controller(std::move(services));
    controller.initWithToken(MarzbanService::normalizeToken(key), result.vlessLink, result.awgLink,
                             result.hysteriaLink, result.links);

    try {
        const std::string line =
            reportJson(result, controller.servers()).dump(-1, ' ', false, Json::error_handler_t::replace) +
            '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "check-key: %s\n", error.what());
        return 1;
    }
    return exitCodeFor(result.status);
}
