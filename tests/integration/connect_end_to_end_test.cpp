// A whole connection with every real part: the subscription from a local server
// through the real subscription client, the real runner with the stand-in engine
// beside this test executable, and the configuration file it writes.
#include "controllers/vpn_controller.h"
#include "engine/sing_box_runner.h"
#include "engine/singbox_config.h"
#include "local_http_server.h"
#include "private_directory_scope.h"
#include "process_alive.h"
#include "services/marzban_service.h"
#include "virtual_clock.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace std::chrono_literals;

namespace {

// The lines end in CRLF, and the endpoint is a host name and not an address, so that the name
// resolution during a connect has something to do.
const QString wgConf =
    QStringLiteral("[Interface]\r\nPrivateKey = cHHqgvC6VH5hRBqxLtb4RSHnAt8wFUDil2NhIOHaDWG=\r\n"
                   "Address = 10.8.0.2/32\r\nDNS = 9.9.9.9\r\nJc = 4\r\n"
                   "[Peer]\r\nPublicKey = cHVibGljLWtleS1ieXRlcy1mb3ItdGVzdHMtMDAwMDA=\r\n"
                   "Endpoint = localhost:51820\r\nAllowedIPs = 0.0.0.0/0\r\n");

QString base64(const QString &text) { return QString::fromLatin1(text.toUtf8().toBase64()); }

const QString vless =
    QStringLiteral("vless://8f9e1c2a-0000-4000-8000-00000000beef@vpn.example:443"
                   "?security=reality&pbk=PUBKEY&sid=ab12&flow=xtls-rprx-vision#Amsterdam%20(Bunker)");
// The link carries the whole configuration as Base64. Its remark differs from the VLESS one in
// case and suffix, yet both have to end up in the one location "Amsterdam".
const QString awg = QStringLiteral("awg://") + base64(wgConf) + QStringLiteral("#amsterdam (speed)");

} // namespace

class ConnectEndToEndTest : public QObject {
    Q_OBJECT
    PrivateDirectoryScope _private; // the configuration file stays inside this test

    // One complete client on a virtual clock. The controller is declared after the clock, the
    // network, the server and the subscription client, so it is destroyed before them; its
    // services hold pointers to the clock and the client.
    struct World {
        VirtualClock clock;
        QNetworkAccessManager network;
        LocalHttpServer server;
        std::unique_ptr<MarzbanService> subscriptions;
        SingBoxRunner *runner = nullptr;
        std::unique_ptr<VpnController> controller;
        QList<ReportFields> reports;

        explicit World(const QString &speedLink = awg)
        {
            // The subscription body is the Base64 of two lines, the VLESS link and the given speed
            // link, so a test can swap the second without touching the first.
            server.setResponse(
                ScriptedResponse::ok(base64(vless + QStringLiteral("\n") + speedLink).toLatin1()));
            // Primary and fallback are the same local server, so no request can leave the machine
            // whichever one is chosen.
            subscriptions = std::make_unique<MarzbanService>(
                network, clock,
                ServiceSettings{
                    server.url(QStringLiteral("/sub")), server.url(QStringLiteral("/sub")), {}, {}});
            ControllerServices services;
            services.clock = &clock;
            auto platform = std::make_unique<SingBoxRunner>(clock, SingBoxRunner::Options::forClient());
            // The plain pointer has to be taken before the move below, which leaves the unique
            // pointer empty. From then on the controller's services own the runner.
            runner = platform.get();
            services.runner = std::move(platform);
            MarzbanService *client = subscriptions.get();
            services.fetchLinks = [client](QString key) { return client->fetchLinks(key); };
            services.sendReport = [this](ReportFields fields) { reports << fields; };
            // Each measurement ends at once without a result, so no latency probe goes out to the
            // addresses in the links.
            services.measure = [](QString, int) -> QCoro::Task<std::optional<int>> {
                co_return std::nullopt;
            };
            controller = std::make_unique<VpnController>(std::move(services));
        }

        bool waitFor(const std::function<bool()> &done) { return clock.runUntil(done); }

        // Runs an event loop until the coroutine has its result, so the tests can read the log as
        // a plain value.
        QString log() { return QCoro::waitFor(controller->fetchSingBoxLog()); }
    };

    static QString configFile()
    {
        // A file that is missing or unreadable gives an empty text, so a comparison with the
        // expected document fails with a readable difference.
        QFile file(SingBoxRunner::configPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private slots:
    void bunkerConnectsAndDisconnects()
    {
        World w;
        VpnController &ctrl = *w.controller;
        ctrl.initWithToken(QStringLiteral("KEY-1"));
        // The location arrives with the subscription. Toggling before that would try to connect
        // without the links this test is about.
        QVERIFY(w.waitFor([&] { return ctrl.selectedServer().id() == QLatin1String("sub-0"); }));
        QCOMPARE(w.server.requests().first().target, QByteArray("/sub/KEY-1"));
        QCOMPARE(ctrl.selectedServer().name(), QStringLiteral("Amsterdam"));
        QCOMPARE(*ctrl.selectedServer().awgLink(), awg);

        ctrl.setEngine(EngineType::bunkerVless);
        ctrl.toggle();
        QVERIFY(w.waitFor([&] { return ctrl.status() == VpnStatus::connected; }));
        QCOMPARE(configFile(), *SingBoxConfig::fromUri(vless));
        const qint64 pid = standinPid(w.log());
        // This check also protects the calls below: kill() with 0 or a negative number addresses a
        // process group and not one process.
        QVERIFY(pid > 0);
        // Signal 0 delivers nothing and only asks whether the process exists.
        QVERIFY(::kill(pid_t(pid), 0) == 0);

        ctrl.toggle();
        // The status changes within toggle() itself; that the tunnel is down is reported later and
        // has to be waited for.
        QCOMPARE(ctrl.status(), VpnStatus::disconnecting);
        QVERIFY(w.waitFor([&] { return ctrl.status() == VpnStatus::disconnected; }));
        // A process that has ended but has not yet been reaped by its parent still answers signal
        // 0, so its disappearance may come a little after the disconnected status.
        QVERIFY(w.waitFor([&] { return ::kill(pid_t(pid), 0) != 0; }));
        QVERIFY(!ctrl.lastError());
    }

    void speedResolvesTheAwgEndpoint()
    {
        World w;
        VpnController &ctrl = *w.controller;
        ctrl.initWithToken(QStringLiteral("KEY-2"));
        QVERIFY(w.waitFor([&] { return ctrl.selectedServer().id() == QLatin1String("sub-0"); }));
        ctrl.toggle(); // SPEED: the entry's own AWG link
        QVERIFY(w.waitFor([&] { return ctrl.status() == VpnStatus::connected; }));

        // The first address of the same lookup is what the connect should have used. On machines
        // where that is IPv6 the address needs brackets before the port, so ::1 becomes
        // [::1]:51820.
        const QHostAddress loopback = QHostInfo::fromName(QStringLiteral("localhost")).addresses().first();
        const QString host = loopback.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QStringLiteral("[") + loopback.toString() + QStringLiteral("]")
                                 : loopback.toString();
        QString resolved = wgConf;
        resolved.replace(QStringLiteral("Endpoint = localhost:51820"),
                         QStringLiteral("Endpoint = ") + host + QStringLiteral(":51820"));
        // The expected document comes from the same configuration with only the endpoint line
        // replaced, so a difference can only lie in how the name was resolved or the file written.
        QCOMPARE(configFile(), *SingBoxConfig::fromUri(QStringLiteral("awg://") + base64(resolved)));
        QVERIFY(configFile().contains(QStringLiteral("\"port\":51820")));
        QVERIFY(!ctrl.configJson()); // AWG connects leave the kept document alone

        ctrl.toggle();
        QVERIFY(w.waitFor([&] { return ctrl.status() == VpnStatus::disconnected; }));
    }

    // --print-config prints the very document connect writes, for every WireGuard-family
    // link: padded or not, "amnezia://" too. An address as the endpoint, so that the
    // name resolution connect adds changes nothing.
    void printConfigPrintsWhatConnectWrites_data()
    {
        QTest::addColumn<QString>("link");
        QString conf = wgConf;
        conf.replace(QStringLiteral("localhost:51820"), QStringLiteral("203.0.113.7:51820"));
        // 189 bytes of configuration: Base64 that needs padding.
        QVERIFY(conf.toUtf8().size() % 3 != 0);
        const QString padded = base64(conf);
        // Removing the padding gives the second spelling of the same bytes. The rows spread both
        // spellings over three schemes, and all of them must decode alike.
        const QString unpadded = QString(padded).remove(u'=');
        QTest::newRow("awg, padded") << QStringLiteral("awg://") + padded + QStringLiteral("#Amsterdam");
        QTest::newRow("awg, unpadded") << QStringLiteral("awg://") + unpadded + QStringLiteral("#Amsterdam");
        QTest::newRow("amnezia") << QStringLiteral("amnezia://") + unpadded + QStringLiteral("#Amsterdam");
        QTest::newRow("wireguard") << QStringLiteral("wireguard://") + padded + QStringLiteral("#Amsterdam");
    }

    void printConfigPrintsWhatConnectWrites()
    {
        QFETCH(QString, link);
        World w(link);
        VpnController &ctrl = *w.controller;
        ctrl.initWithToken(QStringLiteral("KEY-4"));
        // Comparing with the whole link makes sure that the connect below uses this row's link,
        // scheme and padding included, and not a rewritten form.
        QVERIFY(w.waitFor([&] { return ctrl.selectedServer().awgLink() == link; }));
        ctrl.toggle(); // SPEED: the entry's own link
        QVERIFY(w.waitFor([&] { return ctrl.status() == VpnStatus::connected; }));
        // Read while the tunnel is up, so it does not matter what the disconnect does with the
        // file.
        const QString written = configFile();
        ctrl.toggle();
        QVERIFY(w.waitFor([&] { return ctrl.status() == VpnStatus::disconnected; }));

        QProcess printConfig;
        printConfig.start(QStringLiteral(LUMIVA_CONSOLE_EXECUTABLE),
                          {QStringLiteral("--print-config"), link});
        // Blocking is fine here: unlike the client, this child needs nothing from the server in
        // this process.
        QVERIFY(printConfig.waitForFinished(30'000));
        QCOMPARE(printConfig.exitCode(), 0);
        // Without this check a file that could not be read would count as an empty document, and
        // the comparison below would be with a single line break.
        QVERIFY(!written.isEmpty());
        QCOMPARE(QString::fromUtf8(printConfig.readAllStandardOutput()), written + u'\n');
    }

    // An engine that never says its TUN inbound started: one guard, the runner's, ends it
    // 25 s after its launch, with the log. The runner's text is shown; on BUNKER the end of
    // the log then takes its place, and the time-out is reported. Then the client tries again.
    void anEngineThatNeverStartsIsStoppedAt25Seconds_data()
    {
        QTest::addColumn<EngineType>("engine");
        QTest::newRow("BUNKER") << EngineType::bunkerVless;
        QTest::newRow("SPEED") << EngineType::speedAwg;
    }

    void anEngineThatNeverStartsIsStoppedAt25Seconds()
    {
        QFETCH(EngineType, engine);
        qputenv("STANDIN_SCRIPT", R"([{"err": "WARN[0000] dns: no answer yet"}])");
        const auto unset = qScopeGuard([] { qunsetenv("STANDIN_SCRIPT"); });
        World w;
        VpnController &ctrl = *w.controller;
        QStringList seen; // the status and the error at every change of either
        // Both signals lead here, so the list holds each intermediate state. Looking only at the
        // end would miss the runner's text, which BUNKER replaces quickly.
        const auto note = [&] {
            seen << textForm(ctrl.status()) + QStringLiteral(" | ") +
                        (ctrl.lastError() ? ctrl.lastError().text() : QStringLiteral("-"));
        };
        QObject::connect(&ctrl, &VpnController::statusChanged, &ctrl, note);
        QObject::connect(&ctrl, &VpnController::lastErrorChanged, &ctrl, note);
        ctrl.initWithToken(QStringLiteral("KEY-5"));
        QVERIFY(w.waitFor([&] { return ctrl.selectedServer().id() == QLatin1String("sub-0"); }));
        ctrl.setEngine(engine);
        ctrl.toggle();
        // The warning in the log proves that the engine has been launched, so the 25 s are running
        // before the clock is moved by hand.
        QVERIFY(w.waitFor([&] { return w.log().contains(QStringLiteral("no answer yet")); }));
        const QString log = w.log();
        const qint64 pid = standinPid(log);
        w.clock.advance(24s);
        QCOMPARE(ctrl.status(), VpnStatus::connecting);
        QVERIFY(::kill(pid_t(pid), 0) == 0);

        // Drops what the start of the connect has noted, so that the first entries compared below
        // are those the time-out causes.
        seen.clear();
        w.reports.clear();
        // 24 + 1 = 25 s, exactly the limit. One second less, above, had to leave the process alive
        // and the status at connecting.
        w.clock.advance(1s);
        // The end of a real process takes real time, which the virtual clock does not provide, so
        // this check is repeated until it holds.
        QTRY_VERIFY(::kill(pid_t(pid), 0) != 0);
        w.clock.advance(5s);
        const QString connecting = textForm(VpnStatus::connecting) + QStringLiteral(" | ");
        const QString timedOut = connecting + QStringLiteral("VLESS/WG connection timeout (25s)");
        // The time-out does not end in the disconnected state: the client is recovering and shows
        // connecting again for its next try.
        QVERIFY(ctrl.recovery().active);
        QCOMPARE(ctrl.status(), VpnStatus::connecting);
        // On SPEED the runner's text is not followed by a log excerpt, and no report is sent.
        if (engine == EngineType::speedAwg) {
            QCOMPARE(seen.value(0), timedOut);
            QVERIFY(w.reports.isEmpty());
            return;
        }
        // Two changes in this order: the runner's own text first, then the end of the log in its
        // place. The status stays at connecting in both.
        QCOMPARE(seen.mid(0, 2),
                 (QStringList{timedOut, connecting + QStringLiteral("timeout (25s)\n") + log.trimmed()}));
        QCOMPARE(w.reports.size(), 1);
        // The report carries the log as it was read, while the text on screen has it trimmed. The
        // configuration is the document the controller kept for this BUNKER connect.
        QCOMPARE(w.reports.first(),
                 (ReportFields{{QStringLiteral("state"), QStringLiteral("timeout")},
                               {QStringLiteral("engine"), QStringLiteral("bunkerVless")},
                               {QStringLiteral("server"), QStringLiteral("sub-0 / Amsterdam")},
                               {QStringLiteral("config_json"), *ctrl.configJson()},
                               {QStringLiteral("native_log"), log}}));
    }

    // A directory where the configuration must go: the connect ends, with the reason
    // shown, instead of waiting in "connecting" for an engine that never starts.
    void aConfigurationThatCannotBeWrittenEndsTheConnect()
    {
        // mkpath() fails if a file already has this name, so one left by an earlier connect must
        // go first. A directory in its place stops the write even for root, whom file permissions
        // would not stop.
        QFile::remove(SingBoxRunner::configPath());
        QVERIFY(QDir().mkpath(SingBoxRunner::configPath()));
        World w;
        VpnController &ctrl = *w.controller;
        ctrl.initWithToken(QStringLiteral("KEY-3"));
        QVERIFY(w.waitFor([&] { return ctrl.selectedServer().id() == QLatin1String("sub-0"); }));
        ctrl.setEngine(EngineType::bunkerVless);
        ctrl.toggle();
        QVERIFY(w.waitFor([&] { return ctrl.lastError().kind != ConnectionError::Kind::none; }));
        QVERIFY(w.waitFor([&] { return ctrl.status() == VpnStatus::disconnected; }));
        // The text has to name the file, so that the user can see what stands in the way.
        QVERIFY2(ctrl.lastError().text().contains(QStringLiteral("lumiva_sb.json")),
                 qPrintable(ctrl.lastError().text()));
        // 30 s are more than the runner's 25 s guard, so a guard or a new try still pending would
        // show itself here. The short real wait then lets outstanding events through.
        w.clock.advance(30s); // nothing comes back to "connecting"
        QTest::qWait(50);
        QCOMPARE(ctrl.status(), VpnStatus::disconnected);
        // Frees the path for whatever connects next. rmdir() removes only an empty directory, so
        // this also proves that nothing was written into it.
        QVERIFY(QDir().rmdir(SingBoxRunner::configPath()));
    }
};

// No widgets are involved, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(ConnectEndToEndTest)
#include "connect_end_to_end_test.moc"
