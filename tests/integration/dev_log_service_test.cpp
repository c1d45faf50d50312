// Diagnostic reports reach a real local endpoint in the stated shape, with every
// secret of the configuration masked, and never disturb the client.
#include "controller_harness.h"
#include "local_http_server.h"
#include "services/dev_log_service.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using OrderedJson = nlohmann::ordered_json;

namespace {

QStringList keysOf(const OrderedJson &object)
{
    QStringList keys;
    for (const auto &[key, value] : object.items())
        keys << QString::fromStdString(key);
    return keys;
}

// A controller whose reports go through a real DevLogService to `server`.
struct ReportingHarness : ControllerHarness {
    QNetworkAccessManager network;
    std::unique_ptr<DevLogService> devLog;
    LocalHttpServer server;

    explicit ReportingHarness(DevLogService::VersionSource version = DevLogService::compiledInVersion)
    {
        devLog = std::make_unique<DevLogService>(network, clock, server.url(QStringLiteral("/devlog")),
                                                 std::move(version));
    }

    void sendGathered()
    {
        for (const ReportFields &fields : std::as_const(reports))
            devLog->send(fields);
        reports.clear();
    }

    // Waits (really) until the server has `count` requests.
    bool received(int count)
    {
        return QTest::qWaitFor([&] { return server.requests().size() >= count; }, 5000);
    }

    OrderedJson bodyOf(int index) const
    {
        return OrderedJson::parse(server.requests().at(index).body.toStdString());
    }
};

} // namespace

class DevLogServiceTest : public QObject {
    Q_OBJECT
private slots:
    void disconnectedIsReportedAtOnceWithTheStatedShape();
    void connectedIsReportedFourSecondsLater();
    void errorAndConfigurationAreIncludedWhenSet();
    void longLogsSendTheirLastTwelveThousandCharacters();
    void masking_data();
    void masking();
    void versionIsAskedAgainUntilItIsRead();
    void unreachableOrSilentEndpointsChangeNothing();
    void theAccessKeyNeverTravels();
};

void DevLogServiceTest::disconnectedIsReportedAtOnceWithTheStatedShape()
{
    ReportingHarness h;
    h.send(QStringLiteral("connected")); // reported only 4 s later
    h.runner->logResult = QStringLiteral("sing-box said hi\n");
    h.send(QStringLiteral("disconnected"));
    QCOMPARE(h.reports.size(), 1);
    h.sendGathered();
    QVERIFY(h.received(1));

    const RecordedRequest &request = h.server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/devlog"));
    QCOMPARE(request.header("content-type").value_or(QByteArray()), QByteArray("application/json"));
    const OrderedJson body = h.bodyOf(0);
    QCOMPARE(keysOf(body), (QStringList{"ts", "app_version", "state", "engine", "server", "native_log"}));
    QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)"))
                .match(QString::fromStdString(body["ts"].get<std::string>()))
                .hasMatch());
    QCOMPARE(QString::fromStdString(body["app_version"]), *DevLogService::compiledInVersion());
    QCOMPARE(QString::fromStdString(body["state"]), QStringLiteral("disconnected"));
    QCOMPARE(QString::fromStdString(body["engine"]), QStringLiteral("speedAwg"));
    QCOMPARE(QString::fromStdString(body["server"]), QStringLiteral("placeholder / ")); // no catalogue yet
    QCOMPARE(QString::fromStdString(body["native_log"]), QStringLiteral("sing-box said hi\n"));
    // Compact: no blank after a separator.
    QVERIFY(!request.body.contains("\": "));
}

void DevLogServiceTest::connectedIsReportedFourSecondsLater()
{
    ControllerHarness h;
    h.runner->logResult = QStringLiteral("first");
    h.send(QStringLiteral("connected"));
    h.runner->logResult = QStringLiteral("first\nsecond"); // written during the 4 s
    h.clock.advance(3999ms);
    QVERIFY(h.reports.isEmpty());
    h.clock.advance(1ms);
    QCOMPARE(h.reports.size(), 1);
    QCOMPARE(h.reports.first().last().second, QStringLiteral("first\nsecond"));
}

void DevLogServiceTest::errorAndConfigurationAreIncludedWhenSet()
{
    ControllerHarness h;
    h.ctrl().setEngine(EngineType::bunkerVless);
    h.ctrl().initWithToken(QStringLiteral("key"), QStringLiteral("vless://u@edge.example:443?security=tls"));
    h.ctrl().connect(); // builds the configuration and starts the runner after its pause
    h.clock.advance(300ms);
    QVERIFY(h.ctrl().configJson());
    h.fail(engine_failures::exited(1));
    h.ctrl().initWithToken(QStringLiteral("later")); // later changes do not reach the report
    h.clock.advance(1s);
    QCOMPARE(h.reports.size(), 1);
    QStringList keys;
    for (const auto &field : h.reports.first())
        keys << field.first;
    QCOMPARE(keys, (QStringList{"state", "engine", "server", "error", "config_json", "native_log"}));
    QCOMPARE(h.reports.first().at(0).second, QStringLiteral("error:sing-box exited (code 1)"));
    QCOMPARE(h.reports.first().at(3).second, QStringLiteral("sing-box exited (code 1)"));
}

void DevLogServiceTest::longLogsSendTheirLastTwelveThousandCharacters()
{
    ControllerHarness h;
    QString log = QString(8000, QLatin1Char('a')) + QString(12000, QLatin1Char('b'));
    h.runner->logResult = log;
    h.send(QStringLiteral("connected")); // reported only 4 s later
    h.send(QStringLiteral("disconnected"));
    h.clock.advance(1s);
    QCOMPARE(h.reports.first().last().second, QString(12000, QLatin1Char('b')));
}

void DevLogServiceTest::masking_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("masked");
    QTest::newRow("hysteria2 with obfuscation")
        << R"({"outbounds":[{"type":"hysteria2","server":"hy.example","password":"p1","tls":{"enabled":true,"server_name":"hy.example"},"obfs":{"type":"salamander","password":"p2"}}]})"
        << R"({"outbounds":[{"type":"hysteria2","server":"hy.example","password":"***","tls":{"enabled":true,"server_name":"hy.example"},"obfs":{"type":"salamander","password":"***"}}]})";
    QTest::newRow("reality keeps its public parts")
        << R"({"outbounds":[{"type":"vless","uuid":"1111","tls":{"reality":{"enabled":true,"public_key":"PBK","short_id":"ab"}}}]})"
        << R"({"outbounds":[{"type":"vless","uuid":"***","tls":{"reality":{"enabled":true,"public_key":"PBK","short_id":"ab"}}}]})";
    QTest::newRow("wireguard keys")
        << R"({"endpoints":[{"type":"wireguard","private_key":"PRIV=","peers":[{"address":"h","public_key":"PUB=","pre_shared_key":"PSK="}],"mtu":1280}]})"
        << R"({"endpoints":[{"type":"wireguard","private_key":"***","peers":[{"address":"h","public_key":"PUB=","pre_shared_key":"***"}],"mtu":1280}]})";
    QTest::newRow("non-ASCII stays unescaped") << R"({"name":"Амстердам","uuid":"x"})"
                                               << R"({"name":"Амстердам","uuid":"***"})";
    QTest::newRow("not JSON is never sent unmasked") << R"({"uuid":"secret")"
                                                     << "***";
}

void DevLogServiceTest::masking()
{
    QFETCH(QString, config);
    QFETCH(QString, masked);
    QCOMPARE(DevLogService::maskConfigJson(config), masked);
}

void DevLogServiceTest::versionIsAskedAgainUntilItIsRead()
{
    int asked = 0;
    ReportingHarness h([&asked]() -> std::optional<QString> {
        return ++asked == 1 ? std::nullopt : std::optional(QStringLiteral("1.2.0+5"));
    });
    const ReportFields fields{{QStringLiteral("state"), QStringLiteral("disconnected")}};
    for (int i = 0; i < 3; ++i)
        h.devLog->send(fields);
    QVERIFY(h.received(3));
    QCOMPARE(h.bodyOf(0)["app_version"].get<std::string>(), std::string());
    QCOMPARE(h.bodyOf(1)["app_version"].get<std::string>(), std::string("1.2.0+5"));
    QCOMPARE(h.bodyOf(2)["app_version"].get<std::string>(), std::string("1.2.0+5"));
    QCOMPARE(asked, 2); // cached once read
}

void DevLogServiceTest::unreachableOrSilentEndpointsChangeNothing()
{
    ControllerHarness h;
    QNetworkAccessManager network;
    LocalHttpServer silent;
    silent.setResponse(ScriptedResponse::neverAnswer());
    DevLogService toSilent(network, h.clock, silent.url(QStringLiteral("/devlog")));
    DevLogService toNowhere(network, h.clock, LocalHttpServer::unreachableUrl(QStringLiteral("/devlog")));
    const ReportFields fields{{QStringLiteral("state"), QStringLiteral("connected")}};
    toSilent.send(fields);
    toNowhere.send(fields);
    QVERIFY(QTest::qWaitFor([&] { return silent.requests().size() == 1; }, 5000));
    h.clock.advance(20s); // the 15 s limit drops the silent exchange
    QTest::qWait(50);
    QCOMPARE(h.ctrl().status(), VpnStatus::disconnected);
    QVERIFY(!h.ctrl().lastError());
    QCOMPARE(h.notifications.count(QStringLiteral("serversChanged")),
             2); // the latency sweeps of these 20 s alone (at 2 s and 12 s)
}

void DevLogServiceTest::theAccessKeyNeverTravels()
{
    ReportingHarness h;
    const QString key = QStringLiteral("SECRET-ACCESS-KEY-42");
    const QString uuid = QStringLiteral("0b6d2f4e-1111-2222-3333-444455556666");
    h.subscription =
        SubResult{SubStatus::active,
                  QStringLiteral("vless://") + uuid + QStringLiteral("@vpn.example:443?security=tls"),
                  {},
                  {},
                  {},
                  {}};
    h.ctrl().setEngine(EngineType::bunkerVless);
    h.ctrl().initWithToken(key);
    h.runner->logResult = QStringLiteral("inbound/tun[tun-in]: started");
    h.ctrl().connect();
    h.clock.advance(300ms);
    h.send(QStringLiteral("connecting"));
    h.send(QStringLiteral("connected"));
    h.clock.advance(5s);
    h.ctrl().toggle();
    h.clock.advance(2s);
    h.fail(engine_failures::exited(1, QStringLiteral("late exit")));
    h.clock.advance(1s);
    const int count = int(h.reports.size());
    QVERIFY(count >= 1);
    h.sendGathered();
    QVERIFY(h.received(count));
    for (const RecordedRequest &request : h.server.requests()) {
        QVERIFY(!request.body.contains(key.toUtf8()));
        QVERIFY(!request.body.contains(uuid.toUtf8()));
    }
}

QTEST_GUILESS_MAIN(DevLogServiceTest)
#include "dev_log_service_test.moc"
