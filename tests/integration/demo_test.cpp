// The demo that scripts/run starts, run as real child processes: the demo service
// answers its keys as the real service would, with a subscription the client
// turns into a full catalogue; it keeps the reports it gets; and the demo engine
// takes sing-box's command line and behaves as the runner expects.
#include "local_http_server.h"
#include "services/dev_log_service.h"
#include "services/singbox_config.h"
#include "support/clock.h"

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

// The demo service in its own directory, with the client settings it wrote.
struct RunningDemoService {
    QTemporaryDir directory;
    QProcess process;
    QMap<QString, QString> settings;

    bool start()
    {
        process.start(QStringLiteral(LUMIVA_DEMO_SERVICE), {QStringLiteral("--dir"), directory.path()});
        // The settings file is complete before the service prints anything.
        if (!process.waitForStarted() || !process.waitForReadyRead(10'000))
            return false;
        QFile file(directory.filePath(QStringLiteral("endpoints.env")));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals > 0)
                settings.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
        }
        return settings.size() == 3;
    }

    ~RunningDemoService()
    {
        process.kill();
        process.waitForFinished();
    }
};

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

// The first stdout line that tells the runner the TUN inbound started, and
// everything printed before it; empty when the engine ended first.
QStringList linesUntilStarted(QProcess &engine)
{
    QStringList lines;
    while (engine.canReadLine() || engine.waitForReadyRead(10'000)) {
        while (engine.canReadLine()) {
            lines << QString::fromUtf8(engine.readLine()).trimmed();
            const QString lower = lines.last().toLower();
            if (lower.contains(QLatin1String("start")) &&
                (lower.contains(QLatin1String("tun")) || lower.contains(QLatin1String("inbound"))))
                return lines;
        }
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
        const QString primary = primaryDown ? LocalHttpServer::unreachableUrl(QStringLiteral("/sub"))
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
        QVERIFY(QTest::qWaitFor([&] {
            printed += service.process.readAllStandardOutput();
            return printed.contains("report:");
        }, 10'000));
        QFile kept(service.directory.filePath(QStringLiteral("devlog.jsonl")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = kept.readAll().split('\n');
        QCOMPARE(lines.size(), 2); // one report, one line feed
        const Json report = Json::parse(lines.first().toStdString());
        for (const auto &[name, value] : fields)
            QCOMPARE(text(report[name.toStdString()]), value);
        QCOMPARE(kept.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions{});
    }

    void demoEngine_data()
    {
        QTest::addColumn<QString>("configuration");
        QTest::addColumn<QString>("proxy"); // named in the "no tunnel" line; empty: refused
        const QString wireGuard = QStringLiteral("[Interface]\nPrivateKey = a\n[Peer]\nPublicKey = b\n"
                                                 "Endpoint = 127.0.0.2:51820\n");
        QTest::newRow("VLESS document")
            << *SingBoxConfig::fromUri(QStringLiteral("vless://u@127.0.0.2:40000?security=tls#NL"))
            << "vless 127.0.0.2:40000";
        QTest::newRow("WireGuard document")
            << *SingBoxConfig::fromUri(QStringLiteral("awg://") + QString::fromLatin1(wireGuard.toUtf8().toBase64()))
            << "wireguard 127.0.0.2:51820";
        QTest::newRow("not JSON") << "{\"log\":" << "";
        QTest::newRow("no TUN inbound") << R"({"outbounds":[{"type":"direct","tag":"proxy"}]})" << "";
    }

    void demoEngine()
    {
        QFETCH(QString, configuration);
        QFETCH(QString, proxy);
        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("lumiva_sb.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(configuration.toUtf8()) > 0);
        file.close();

        QProcess engine;
        engine.start(QStringLiteral(LUMIVA_DEMO_ENGINE), {QStringLiteral("run"), QStringLiteral("-c"), path});
        QVERIFY(engine.waitForStarted());
        const QStringList lines = linesUntilStarted(engine);

        if (proxy.isEmpty()) {
            QVERIFY(engine.state() == QProcess::NotRunning || engine.waitForFinished());
            QCOMPARE(engine.exitCode(), 1);
            QVERIFY(lines.isEmpty());
            QVERIFY(engine.readAllStandardError().startsWith("FATAL"));
            return;
        }
        QVERIFY2(!lines.isEmpty(), "no start line");
        QVERIFY(lines.first().contains(QStringLiteral("demo engine — no tunnel is made")));
        QVERIFY2(lines.first().endsWith(proxy), qPrintable(lines.first()));
        // It carries on until it is killed, as sing-box does while the tunnel is up.
        QVERIFY(!engine.waitForFinished(300));
        engine.kill();
        QVERIFY(engine.waitForFinished());
        QCOMPARE(engine.exitStatus(), QProcess::CrashExit);
    }
};

QTEST_GUILESS_MAIN(DemoTest)
#include "demo_test.moc"
