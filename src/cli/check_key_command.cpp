#include "cli/check_key_command.h"

#include "controllers/server_catalogue.h"
#include "platform/console.h"
#include "services/marzban_service.h"
#include "support/clock.h"
#include "support/service_settings.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

Json text(const QString &value) { return value.toStdString(); }

Json textOrNull(const std::optional<QString> &value) { return value ? text(*value) : Json(nullptr); }

Json serverJson(const ServerNode &node)
{
    return Json{{"id", text(node.id())},
                {"code", text(node.code())},
                {"name", text(node.name())},
                {"country", text(node.country())},
                {"tier", text(storedName(node.tier()))},
                // Nothing is measured here: null, as for any location no probe has answered.
                {"ms", node.latency().ms() ? Json(*node.latency().ms()) : Json(nullptr)},
                {"health", node.latency().grade() ? text(bareName(*node.latency().grade())) : Json(nullptr)},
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

int runCheckKeyCommand(const QString &key, char *program)
{
    // Qt sees the program name only, so the key never lands in its argument list.
    int qtArgc = 1;
    char *qtArgv[] = {program, nullptr};
    QCoreApplication app(qtArgc, qtArgv);

    SystemClock clock;
    QNetworkAccessManager network;
    MarzbanService subscriptions(network, clock, ServiceSettings::fromEnvironment());
    const SubResult result = QCoro::waitFor(subscriptions.fetchLinks(key));

    // The locations a signed-in client would list after this result: none until the links
    // name one (the client then says the list is still to come, and invents none).
    const QList<ServerNode> servers = ServerCatalogue::buildServersFromLinks(result.links);

    try {
        const std::string line =
            reportJson(result, servers).dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
        console::write(stdout, line);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "check-key: %s\n", error.what());
        return 1;
    }
    return exitCodeFor(result.status);
}
