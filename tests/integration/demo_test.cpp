// The demo that scripts/run starts, run as real child processes: the demo service
// answers its keys as the real service would, with a subscription the client
// turns into a full catalogue; it keeps the reports it gets; and the demo engine
// takes sing-box's command line and behaves as the runner expects.
#include "controllers/connection_error.h"
#include "demo_service_process.h"
#include "engine/sing_box_runner.h"
#include "engine/singbox_config.h"
#include "local_http_server.h"
#include "platform/executable_paths.h"
#include "private_directory_scope.h"
#include "services/dev_log_service.h"
#include "support/clock.h"
#include "virtual_clock.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

QString clientBinary()
{
    return qEnvironmentVariable("LUMIVA_TEST_BIN") + QStringLiteral("/../../bin/lumiva-vpn");
}

struct CheckKeyRun {
    int exitCode = -1;
    Json printed;
};

CheckKeyRun runCheckKey(const QString &key, const QString &primary, const QString &fallback)
{
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LUMIVA_SUBSCRIPTION_PRIMARY"), primary);
    environment.insert(QStringLiteral("LUMIVA_SUBSCRIPTION_FALLBACK"), fallback);
    client.setProcessEnvironment(environment);
    client.start(clientBinary(), {QStringLiteral("--check-key"), key});
    if (!client.waitForFinished(30'000))
        return {};
    return {client.exitCode(), Json::parse(client.readAllStandardOutput().toStdString(), nullptr, false)};
}

QString text(const Json &value) { return value.is_string() ? QString::fromStdString(value) : QString(); }

struct ExpectedLocation {
    const char *name;
    const char *flag;
    const char *tier;
    const char *awgRemark; // the AWG link it pairs with; nullptr: none of its own
};

// The remark of the AWG-family link `link`, read off the subscription's links.
QString awgRemarkOf(const Json &links, const Json &link)
{
    for (const Json &entry : links) {
        if (entry["link"] == link)
            return text(entry["remark"]);
    }
    return {};
}

} // namespace

class DemoTest : public QObject {
    Q_OBJECT

private slots:
    void checkKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("primaryDown");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("status");
        QTest::newRow("demo key") << "lumiva-demo-key" << false << 0 << "active";
        QTest::newRow("demo key through the fallback") << "lumiva-demo-key" << true << 0 << "active";
        QTest::newRow("expired key") << "lumiva-demo-expired" << false << 2 << "expired";
        QTest::newRow("invalid key") << "lumiva-demo-unknown" << false << 3 << "invalid";
    }

    void checkKey()
    {
        QFETCH(QString, key);
        QFETCH(bool, primaryDown);
        QFETCH(int, exitCode);
        QFETCH(QString, status);
        RunningDemoService service;
        QVERIFY(service.start());
        const QString primary = primaryDown
                                    ? LocalHttpServer::unreachableUrl(QStringLiteral("/sub"))
                                    : service.settings.value(QStringLiteral("LUMIVA_SUBSCRIPTION_PRIMARY"));

        const CheckKeyRun run =
            runCheckKey(key, primary, service.settings.value(QStringLiteral("LUMIVA_SUBSCRIPTION_FALLBACK")));

        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(text(run.printed["status"]), status);
        if (status != QLatin1String("active"))
            return;

        const Json &links = run.printed["links"];
        QVERIFY(text(run.printed["vlessLink"]).startsWith(QLatin1String("vless://")));
        QVERIFY(text(run.printed["awgLink"]).startsWith(QLatin1String("awg://")));
        QVERIFY(text(run.printed["hysteriaLink"]).startsWith(QLatin1String("hysteria2://")));
        QCOMPARE(links.size(), size_t(12));
        for (const Json &entry : links) {
            // The panel's local-only line is left out; every other link gives a tunnel configuration.
            QVERIFY(!text(entry["link"]).contains(QLatin1String("@127.0.0.1:")));
            QVERIFY2(SingBoxConfig::fromUri(text(entry["link"])).has_value(), entry["link"].dump().c_str());
        }

        const ExpectedLocation expected[] = {
            {"NL-Amsterdam", "🇳🇱", "ПРИВАТНЫЙ", "NL-Amsterdam (Speed)"},
            {"Франкфурт", "🇩🇪", "ОСНОВНОЙ", "Франкфурт"},
            {"Stockholm Max", "🇸🇪", "МАКС", "Stockholm"},
            {"Хельсинки", "🇫🇮", "ПРО", nullptr},
            {"CH-Zürich Speed", "🇨🇭", "ОСНОВНОЙ", "CH-Zürich Speed"},
            {"Токио", "🇯🇵", "ПРИВАТНЫЙ", "Токио (Спид)"},
        };
        const Json &servers = run.printed["servers"];
        QCOMPARE(servers.size(), std::size(expected));
        for (size_t i = 0; i < servers.size(); ++i) {
            const Json &server = servers[i];
            QCOMPARE(text(server["name"]), QString::fromUtf8(expected[i].name));
            QCOMPARE(text(server["flag"]), QString::fromUtf8(expected[i].flag));
            QCOMPARE(text(server["tier"]), QString::fromUtf8(expected[i].tier));
            QCOMPARE(awgRemarkOf(links, server["awgLink"]), QString::fromUtf8(expected[i].awgRemark));
        }
    }

    void reportsAreKept()
    {
        RunningDemoService service;
        QVERIFY(service.start());
        QNetworkAccessManager network;
        SystemClock clock;
        DevLogService devLog(network, clock, service.settings.value(QStringLiteral("LUMIVA_DEVLOG_URL")));
        const ReportFields fields{{QStringLiteral("state"), QStringLiteral("connected")},
                                  {QStringLiteral("engine"), QStringLiteral("bunkerVless")},
                                  {QStringLiteral("server"), QStringLiteral("sub-0 / NL-Amsterdam")},
                                  {QStringLiteral("native_log"), QStringLiteral("line one\nline two\n")}};

        devLog.send(fields);

        // The service prints a line once the report is on disk.
        QByteArray printed;
        QVERIFY(QTest::qWaitFor(
            [&] {
                printed += service.process.readAllStandardOutput();
                return printed.contains("report:");
            },
            10'000));
        QFile kept(service.directory.filePath(QStringLiteral("devlog.jsonl")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = kept.readAll().split('\n');
        QCOMPARE(lines.size(), 2); // one report, one line feed
        const Json report = Json::parse(lines.first().toStdString());
        for (const auto &[name, value] : fields)
            QCOMPARE(text(report[name.toStdString()]), value);
        QCOMPARE(kept.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions{});
    }

    void demoEngine_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("logLine"); // the first line the runner logged
        const QString wireGuard = QStringLiteral("[Interface]\nPrivateKey = a\n[Peer]\nPublicKey = b\n"
                                                 "Endpoint = 127.0.0.2:51820\n");
        QTest::newRow("VLESS")
            << QStringLiteral("vless://u@127.0.0.2:40000?security=tls#NL")
            << "WARN demo engine — no tunnel is made; traffic does not go through vless 127.0.0.2:40000";
        QTest::newRow("AWG") << QStringLiteral("awg://") + QString::fromLatin1(wireGuard.toUtf8().toBase64())
                             << "WARN demo engine — no tunnel is made; traffic does not go through wireguard "
                                "127.0.0.2:51820";
    }

    // The demo engine in sing-box's place beside a client directory, run by the real runner.
    void demoEngine()
    {
        QFETCH(QString, link);
        QFETCH(QString, logLine);
        QTemporaryDir clientDirectory;
        QVERIFY(QFile::copy(QStringLiteral(LUMIVA_DEMO_ENGINE),
                            clientDirectory.filePath(executable_paths::singBoxFileName())));
        PrivateDirectoryScope privateFiles; // the configuration file stays inside this test
        VirtualClock clock;                 // the runner's 25 s start deadline never comes
        SingBoxRunner::Options options = SingBoxRunner::Options::forClient();
        options.engineDirectory = clientDirectory.path();
        SingBoxRunner runner(clock, options);
        QStringList told;
        QObject::connect(
            &runner, &EngineRunner::stateChanged, &runner,
            [&](const EngineState &state) { told << QString::number(int(state.phase)); },
            Qt::QueuedConnection);
        QObject::connect(
            &runner, &EngineRunner::failed, &runner,
            [&](const EngineFailure &failure) { told << engineFailureText(failure); }, Qt::QueuedConnection);

        QVERIFY(!QCoro::waitFor(runner.start({EngineType::speedAwg, link, {}})).has_value());

        const QStringList upAndRunning{QString::number(int(EngineState::Phase::starting)),
                                       QString::number(int(EngineState::Phase::running))};
        QVERIFY(QTest::qWaitFor([&] { return told.size() >= upAndRunning.size(); }, 10'000));
        const QString log = std::get<QString>(QCoro::waitFor(runner.log()));
        QVERIFY2(log.startsWith(logLine), qPrintable(log));
        // Once started it carries on, as sing-box does while the tunnel is up, until the runner kills it.
        QTest::qWait(300);
        QCOMPARE(told, upAndRunning);
        QCoro::waitFor(runner.stop());
    }

    // What is not a sing-box document the demo engine refuses as sing-box does: a FATAL
    // line that says so, and exit 1.
    void demoEngineRefusesWhatIsNoDocument_data()
    {
        QTest::addColumn<QByteArray>("configuration");
        QTest::newRow("not JSON") << QByteArray("{\"log\":");
        QTest::newRow("no TUN inbound") << QByteArray(R"({"outbounds":[{"type":"direct","tag":"proxy"}]})");
    }
    void demoEngineRefusesWhatIsNoDocument()
    {
        QFETCH(QByteArray, configuration);
        QTemporaryDir directory;
        QFile file(directory.filePath(QStringLiteral("lumiva_sb.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(configuration);
        file.close();
        QProcess engine;
        engine.start(QStringLiteral(LUMIVA_DEMO_ENGINE),
                     {QStringLiteral("run"), QStringLiteral("-c"), file.fileName()});
        QVERIFY(engine.waitForFinished(10'000));
        QCOMPARE(engine.exitCode(), 1);
        QVERIFY(engine.readAllStandardError().contains("FATAL decode config at "));
    }
};

QTEST_GUILESS_MAIN(DemoTest)
#include "demo_test.moc"
