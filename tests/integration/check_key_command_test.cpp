// `lumiva-vpn --check-key` run as a child process against a local server.
#include "support/local_http_server.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// A text that would not turn up by chance, so that finding it in the child's output can only mean
// that the key was printed.
const QString key = QStringLiteral("check-secret-KEY-7781");
const QString vless = QStringLiteral("vless://u@a.example:443?security=tls#Amsterdam%20(Bunker)");
// The same place as the VLESS link, but with another case and another suffix in its remark. The
// two must still become one location.
const QString awg = QStringLiteral("awg://Y29uZg==#amsterdam%20(speed)");
const QString hysteria = QStringLiteral("hysteria2://p@d.example:443?sni=d#Fast");

QString clientBinary()
{
    // The client is found relative to the directory in the environment variable. If that is unset
    // the path starts at the root, and initTestCase reports the path it looked for.
    return qEnvironmentVariable("LUMIVA_TEST_BIN") + QStringLiteral("/../../bin/lumiva-vpn");
}

std::vector<std::string> keysOf(const Json &object)
{
    // The alias above is the ordered JSON type, so the keys come in the order they were printed.
    // The default type would sort them, and the order checks would mean nothing.
    std::vector<std::string> keys;
    for (const auto &item : object.items())
        keys.push_back(item.key());
    return keys;
}

// The defaults also stand for a child that did not start or did not end in time: -1 is none of the
// exit codes the rows expect, so such a run fails at the first comparison.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The child talks to a server in this process, so wait on the event loop, never block.
Run runCheckKey(const QString &primary, const QString &fallback)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LUMIVA_SUBSCRIPTION_PRIMARY"), primary);
    environment.insert(QStringLiteral("LUMIVA_SUBSCRIPTION_FALLBACK"), fallback);
    environment.remove(QStringLiteral("QT_QPA_PLATFORM")); // no display needed
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    // The spy is connected before the start, so even a child that ends at once cannot finish
    // unseen.
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(clientBinary(), {QStringLiteral("--check-key"), key});
    // If the 30 s run out, the early return destroys the QProcess, which kills the child, so no
    // process outlives the test.
    if (!process.waitForStarted() || !finished.wait(30'000))
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace

class CheckKeyCommandTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure here skips the remaining tests, so a missing build shows up as one clear
        // message and not as four wrong exit codes.
        QVERIFY2(QFileInfo(clientBinary()).isExecutable(), qPrintable(clientBinary() + " is not built"));
    }

    void printsResultAndExitCode_data()
    {
        QTest::addColumn<int>("status"); // HTTP status of the primary; 0: nothing listens
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("active") << 200 << "active" << 0;
        QTest::newRow("expired") << 403 << "expired" << 2;
        QTest::newRow("invalid") << 500 << "invalid" << 3;
        QTest::newRow("networkError") << 0 << "networkError" << 4;
    }

    void printsResultAndExitCode()
    {
        QFETCH(int, status);
        QFETCH(QString, name);
        QFETCH(int, exitCode);
        LocalHttpServer server;
        // The links are joined with the Hysteria one in the middle. The "links" array has to keep
        // this order, while the three single fields each pick out their own kind.
        const QByteArray body = QStringList{vless, hysteria, awg}.join(QLatin1Char('\n')).toUtf8().toBase64();
        server.setResponse(status == 200 ? ScriptedResponse::ok(body) : ScriptedResponse::withStatus(status));
        const QString primary = status ? server.url(QStringLiteral("/sub"))
                                       : LocalHttpServer::unreachableUrl(QStringLiteral("/sub"));

        // The fallback is unreachable in each row, so an answer can only come from the primary.
        // With status 0 both fail, which is what makes it a network error.
        const Run run = runCheckKey(primary, LocalHttpServer::unreachableUrl(QStringLiteral("/sub")));

        QCOMPARE(run.exitCode, exitCode);
        // The key is on the child's command line and in the request path, but neither output
        // stream may repeat it, not even in an error message.
        QVERIFY2(!run.out.contains(key.toUtf8()) && !run.err.contains(key.toUtf8()), run.out.constData());
        QVERIFY(run.out.endsWith('\n'));
        QCOMPARE(run.out.count('\n'), 1);
        const Json printed = Json::parse(run.out.toStdString());
        // Parsing and dumping again gives the same bytes only if the output was one compact JSON
        // document, with no spaces and no extra text around it.
        QCOMPARE(printed.dump() + '\n', run.out.toStdString()); // compact, nothing else
        QCOMPARE(keysOf(printed), (std::vector<std::string>{"status", "message", "vlessLink", "awgLink",
                                                            "hysteriaLink", "links", "servers"}));
        QCOMPARE(QString::fromStdString(printed["status"].get<std::string>()), name);
        if (status)
            QCOMPARE(server.requests().first().target, ("/sub/" + key).toUtf8());

        for (const Json &entry : printed["servers"]) {
            QCOMPARE(keysOf(entry), (std::vector<std::string>{"id", "code", "name", "country", "tier", "ms",
                                                              "health", "vlessLink", "awgLink", "flag"}));
        }
        if (status != 200) {
            QVERIFY(printed["vlessLink"].is_null() && printed["links"].empty());
            // Of the rows that fail, only the expired one has no message, as its status says
            // enough. The invalid key and the network error must bring a text.
            QCOMPARE(printed["message"].is_null(), status == 403);
            // Nothing to build from: no location, and none invented.
            QCOMPARE(printed["servers"], Json::array());
            return;
        }

        QVERIFY(printed["message"].is_null());
        QCOMPARE(printed["vlessLink"], Json(vless.toStdString()));
        QCOMPARE(printed["awgLink"], Json(awg.toStdString()));
        QCOMPARE(printed["hysteriaLink"], Json(hysteria.toStdString()));
        // The ordered type compares members in order too, so "remark" has to be put before "link"
        // here, as in the output. The remarks are expected with their percent-encoding resolved.
        const auto link = [](const char *remark, const QString &text) {
            return Json{{"remark", remark}, {"link", text.toStdString()}};
        };
        QCOMPARE(printed["links"], Json::array({link("Amsterdam (Bunker)", vless), link("Fast", hysteria),
                                                link("amsterdam (speed)", awg)}));

        const Json &first = printed["servers"][0];
        // Three links give one location: the two Amsterdam links share it, and the Hysteria link,
        // although listed above, does not get a location of its own.
        QCOMPARE(printed["servers"].size(), size_t(1));
        QCOMPARE(first["id"], Json("sub-0"));
        QCOMPARE(first["code"], Json("00"));
        QCOMPARE(first["name"], Json("Amsterdam"));
        // Nothing is probed here: no number and no grade.
        QCOMPARE(first["ms"], Json(nullptr));
        QCOMPARE(first["health"], Json(nullptr));
        QCOMPARE(first["vlessLink"], Json(vless.toStdString()));
        QCOMPARE(first["awgLink"], Json(awg.toStdString()));
    }
};

// The guiless variant creates only a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(CheckKeyCommandTest)
#include "check_key_command_test.moc"
