// The client with the real sing-box (scripts/real-engine; LUMIVA_SING_BOX names it), in
// network namespaces of the test's own, against a second real sing-box as the far end and
// a test host that only the tunnel reaches. The client is its window (lumiva-client-driver)
// worked through its accessible interfaces; its subscription comes from a local server in
// the far space. Each connect fetches a page from the test host from inside the client's
// space and finds the far end's log line for it, which says what crossed the tunnel.
//
// It makes namespaces and TUN devices, so it runs as root; without root or the engine it
// skips in one line. One network, far end and subscription server serve every case.
#include "driven_client.h"
#include "far_end.h"
#include "local_http_server.h"
#include "service_under_unit.h"
#include "test_network.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using Space = TestNetwork::Space;
using Identity = DrivenClient::Identity;

namespace {

const QString testHost = QStringLiteral("203.0.113.80");
constexpr quint16 testHostPort = 8080;
const QString location = QStringLiteral("Stockholm");

QString base64(const QString &text) { return QString::fromLatin1(text.toUtf8().toBase64()); }

} // namespace

class RealEngineTest : public QObject {
    Q_OBJECT

    QString _singBox;
    std::unique_ptr<TestNetwork> _network;
    std::unique_ptr<FarEnd> _farEnd;
    std::unique_ptr<LocalHttpServer> _subscriptions;
    std::unique_ptr<LocalHttpServer> _testHost;
    QTemporaryDir _layout; // the client's folder: the driver, with sing-box beside it
    QString _baseline;     // the client's routing before any tunnel

    // A subscription of the far end's location: its VLESS link, and with `awg` its AWG link,
    // else its Hysteria2 link (SPEED then goes through the subscription's shared node).
    void _serve(bool awg)
    {
        const QStringList links{_farEnd->vlessLink(location),
                                awg ? _farEnd->awgLink(location) : _farEnd->hysteria2Link(location)};
        _subscriptions->setResponse(ScriptedResponse::ok(base64(links.join(u'\n')).toLatin1()));
    }

    // The service's sing-box trusts the far end itself; the client needs no trust of its own.
    QMap<QString, QString> _settingsWithoutTrust() const
    {
        QMap<QString, QString> settings = _settings();
        settings.remove(QStringLiteral("SSL_CERT_FILE"));
        return settings;
    }

    QMap<QString, QString> _settings() const
    {
        return {{QStringLiteral("LUMIVA_SUBSCRIPTION_PRIMARY"), _subscriptions->url(QStringLiteral("/sub"))},
                {QStringLiteral("LUMIVA_SUBSCRIPTION_FALLBACK"), _subscriptions->url(QStringLiteral("/sub"))},
                {QStringLiteral("LUMIVA_DEVLOG_URL"), _subscriptions->url(QStringLiteral("/devlog"))},
                {QStringLiteral("SSL_CERT_FILE"), _farEnd->certificate()}};
    }

    static QString _signInLink(const QString &key) { return QStringLiteral("duvozedad://auth?token=") + key; }

    // The sing-box processes running in the client's space.
    QList<qint64> _engines() const
    {
        QList<qint64> engines;
        for (const qint64 pid : _network->processes(Space::client)) {
            const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
            if (QFileInfo(exe).fileName() == QLatin1String("sing-box"))
                engines << pid;
        }
        return engines;
    }

    // The client's routing is back where it was; it may take the engine a moment to go.
    bool _routingRestored()
    {
        return QTest::qWaitFor([this] { return _network->clientRouting() == _baseline; }, 5000);
    }

    // Up, and a page of the test host fetched from inside the client's space crosses the
    // tunnel: the far end's `inbound` took it and the host saw it come from the far end.
    void _crosses(const QString &what, const QString &inbound)
    {
        _farEnd->forgetLog();
        _testHost->clearRequests();
        const QString body = _network->fetch(Space::client, testHost, testHostPort, "/");
        QCOMPARE(body, QStringLiteral("hello from the test host\n"));
        QCOMPARE(_testHost->requests().size(), 1);
        QCOMPARE(_testHost->requests().first().peer.toString(), QStringLiteral("203.0.113.1"));
        const QString line = _farEnd->lineOf(inbound, testHost + u':' + QString::number(testHostPort));
        QVERIFY2(!line.isEmpty(), qPrintable(what + QStringLiteral(": the far end's log has no ") + inbound +
                                             QStringLiteral(" line:\n") + _farEnd->log()));
        static const QRegularExpression prefix(QStringLiteral(R"(^\w+\[\d+\]\s*(\[[^\]]*\]\s*)?)"));
        qInfo().noquote() << what << "crossed the tunnel:" << QString(line).remove(prefix) << "— the host saw"
                          << _testHost->requests().first().peer.toString();
    }

    void _disconnects(DrivenClient &client, const QString &what)
    {
        QVERIFY(client.press(QStringLiteral("Отключить")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Готов")),
                 qPrintable(what + QStringLiteral(": ") + client.headline()));
        QVERIFY2(_routingRestored(), qPrintable(what + QStringLiteral(": the routing left behind:\n") +
                                                _network->clientRouting()));
        QVERIFY(QTest::qWaitFor([this] { return _engines().isEmpty(); }, 5000));
    }

    // SPEED over AWG from the sign-in link's own connect, BUNKER over VLESS, then SPEED
    // through the shared Hysteria2 node of a subscription without AWG links.
    void _threeConnects(const Identity &identity, const QMap<QString, QString> &settings)
    {
        _serve(true);
        DrivenClient client(*_network, _layout.path(), identity, settings,
                            _signInLink(QStringLiteral("full-key")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")),
                 qPrintable(QJsonDocument(client.screen()).toJson() + u'\n' + client.errors()));
        _crosses(QStringLiteral("SPEED over AWG"), QStringLiteral("endpoint/wireguard[wg-in]"));
        _disconnects(client, QStringLiteral("SPEED over AWG"));

        QVERIFY(client.press(QStringLiteral("BUNKER")));
        QVERIFY(client.press(QStringLiteral("Подключить")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")), qPrintable(client.alerts()));
        _crosses(QStringLiteral("BUNKER over VLESS"), QStringLiteral("inbound/vless[vless-in]"));
        _disconnects(client, QStringLiteral("BUNKER"));

        QVERIFY(client.press(QStringLiteral("SPEED")));
        _serve(false);
        client.hand(_signInLink(QStringLiteral("hysteria-key")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")), qPrintable(client.alerts()));
        _crosses(QStringLiteral("SPEED over Hysteria2"), QStringLiteral("inbound/hysteria2[hy2-in]"));
        _disconnects(client, QStringLiteral("SPEED over Hysteria2"));
    }

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("real-engine: not root, so no namespaces or TUN devices of its own; skipped");
        _singBox = qEnvironmentVariable("LUMIVA_SING_BOX");
        if (_singBox.isEmpty())
            QSKIP("real-engine: LUMIVA_SING_BOX names no sing-box (scripts/real-engine finds one); skipped");
        _network = std::make_unique<TestNetwork>();
        QVERIFY2(_network->error().isEmpty(), qPrintable(_network->error()));
        _farEnd = std::make_unique<FarEnd>(*_network, _singBox);
        QVERIFY2(_farEnd->error().isEmpty(), qPrintable(_farEnd->error()));

        // Made inside their spaces, and listening there for good.
        bool listening = false;
        _network->inside(Space::far, [&] {
            _subscriptions = std::make_unique<LocalHttpServer>();
            listening = _subscriptions->moveTo(QHostAddress(QStringLiteral("10.44.0.1")));
        });
        QVERIFY(listening);
        _network->inside(Space::host, [&] {
            _testHost = std::make_unique<LocalHttpServer>();
            listening = _testHost->moveTo(QHostAddress(testHost), testHostPort);
        });
        QVERIFY(listening);
        _testHost->setResponse(ScriptedResponse::ok("hello from the test host\n"));

        // The client's folder, open to the account without rights: the client and sing-box.
        QFile::setPermissions(_layout.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                  QFileDevice::ExeGroup);
        QVERIFY(QFile::copy(QStringLiteral(LUMIVA_CLIENT_DRIVER),
                            _layout.filePath(QStringLiteral("lumiva-client-driver"))));
        QVERIFY(QFile::copy(_singBox, _layout.filePath(QStringLiteral("sing-box"))));
        for (const char *name : {"lumiva-client-driver", "sing-box"})
            QVERIFY(::chmod(QFile::encodeName(_layout.filePath(QLatin1String(name))).constData(), 0755) == 0);

        _baseline = _network->clientRouting();
        // Nothing gets to the test host but through a tunnel.
        QVERIFY(_network->fetch(Space::client, testHost, testHostPort, "/")
                    .startsWith(QLatin1String("no connection")));
    }

    // A case that failed may leave its tunnel up (a client that goes leaves it): it goes
    // before the next case, asked first, so that it still removes its rules.
    void cleanup()
    {
        const QList<qint64> left = _engines();
        for (const qint64 pid : left)
            ::kill(pid_t(pid), SIGTERM);
        if (!QTest::qWaitFor([this] { return _engines().isEmpty(); }, 3000)) {
            for (const qint64 pid : _engines())
                ::kill(pid_t(pid), SIGKILL);
        }
    }

    void cleanupTestCase()
    {
        _farEnd.reset();
        _network.reset();
    }

    // Root, sing-box in the client's own process.
    void threeConnectsWithTheRunnerInTheClient() { _threeConnects({}, _settings()); }

    // The account without rights, through the engine service.
    void threeConnectsThroughTheServiceAsAnAccountWithoutRights()
    {
        ServiceUnderUnit service(*_network, _singBox, _farEnd->certificate());
        QVERIFY2(service.ready(), qPrintable(service.log()));
        qInfo().noquote() << "lumiva-vpn-service runs" << service.how();
        _threeConnects({true, service.socket()}, _settingsWithoutTrust());
    }

    // The service killed hard takes its engine with it (which still removes its rules), and
    // the client says so.
    void theServiceKilledHardTakesItsEngine()
    {
        ServiceUnderUnit service(*_network, _singBox, _farEnd->certificate());
        QVERIFY2(service.ready(), qPrintable(service.log()));
        _serve(true);
        DrivenClient client(*_network, _layout.path(), {true, service.socket()}, _settingsWithoutTrust(),
                            _signInLink(QStringLiteral("full-key")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")), qPrintable(client.alerts()));
        QCOMPARE(_engines().size(), 1);

        service.killHard();
        QVERIFY(QTest::qWaitFor([this] { return _engines().isEmpty(); }, 5000));
        QVERIFY2(_routingRestored(), qPrintable(_network->clientRouting()));
        QVERIFY(QTest::qWaitFor(
            [&] { return client.alerts().contains(QStringLiteral("Связь со службой Lumiva VPN потеряна")); },
            5000));
        QVERIFY(client.headline() != QStringLiteral("Защищено"));
        qInfo().noquote() << "the client says:" << client.headline() << "/" << client.alerts();
    }

    // sing-box killed hard leaves its rules (traffic would leave in the clear); the screen
    // shows the drop, and the next start cleans them up.
    void theEngineKilledHardAndTheNextConnect()
    {
        _serve(true);
        DrivenClient client(*_network, _layout.path(), {}, _settings(),
                            _signInLink(QStringLiteral("full-key")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")), qPrintable(client.alerts()));
        const QList<qint64> engines = _engines();
        QCOMPARE(engines.size(), 1);

        ::kill(pid_t(engines.first()), SIGKILL);
        QVERIFY(QTest::qWaitFor([&] { return !client.alerts().isEmpty(); }, 5000));
        QVERIFY(client.headline() != QStringLiteral("Защищено"));
        qInfo().noquote() << "the client says:" << client.headline() << "/" << client.alerts();
        QVERIFY2(_network->clientRouting() != _baseline,
                 "sing-box killed hard left no rule: the engine changed");

        QVERIFY(client.press(QStringLiteral("Подключить")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")), qPrintable(client.alerts()));
        _crosses(QStringLiteral("SPEED over AWG after the kill"),
                 QStringLiteral("endpoint/wireguard[wg-in]"));
        _disconnects(client, QStringLiteral("after the kill"));
    }

    // Without the service and without rights, sing-box could not make its TUN device: the
    // client says so at once, in Russian, with the way out, and starts no engine.
    void noRightsAndNoServiceFailsAtOnce()
    {
        _serve(true);
        QElapsedTimer clock;
        clock.start();
        DrivenClient client(*_network, _layout.path(), {true, {}}, _settings(),
                            _signInLink(QStringLiteral("full-key")));
        QVERIFY(QTest::qWaitFor([&] { return client.alerts().contains(QStringLiteral("Нет прав")); }, 10000));
        qInfo().noquote() << "after" << clock.elapsed() << "ms the client says:" << client.alerts();
        QCOMPARE(client.alerts(),
                 QStringLiteral("Нет прав на создание туннеля: sing-box не может создать TUN-устройство. "
                                "Установите службу Lumiva VPN или запустите клиент от имени root."));
        QCOMPARE(client.headline(), QStringLiteral("Готов"));
        QVERIFY(_engines().isEmpty());
        QCOMPARE(_network->clientRouting(), _baseline);
    }
};

QTEST_GUILESS_MAIN(RealEngineTest)
#include "real_engine_test.moc"
