// The client with the real sing-box (scripts/real-engine; LUMIVA_SING_BOX names it), in
// network namespaces of the test's own, against a second real sing-box as the far end and
// a test host that only the tunnel reaches. The client is its window (lumiva-client-driver)
// worked through its accessible interfaces; its subscription comes from a local server in
// the far space. Each connect fetches a page from the test host from inside the client's
// space and finds the far end's log line for it, which says what crossed the tunnel.
//
// It makes namespaces and TUN devices, so it runs as root; without root or the engine it
// skips in one line. One network, far end and subscription server serve every case.
#include "far_end.h"
#include "local_http_server.h"
#include "process_alive.h"
#include "test_network.h"

#include <QAccessible>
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

namespace {

constexpr uid_t nobody = 65534;
const QString testHost = QStringLiteral("203.0.113.80");
constexpr quint16 testHostPort = 8080;
const QString location = QStringLiteral("Stockholm");

// What the role of an accessible on the screen is: the error panel and banners are alerts.
constexpr int alertRole = int(QAccessible::AlertMessage);

bool makeOwned(const QString &path, uid_t owner)
{
    return QDir().mkpath(path) && ::chown(QFile::encodeName(path).constData(), owner, owner) == 0 &&
           ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

QString base64(const QString &text) { return QString::fromLatin1(text.toUtf8().toBase64()); }

// How the client runs: as root with sing-box in its own process, or as an account without
// any right (nobody, no capabilities), with or without the engine service.
struct Identity {
    bool asNobody = false;
    QString serviceSocket; // empty: sing-box runs in the client's process
};

// One run of the client, its window read and worked as a screen reader does.
class Client {
public:
    Client(const TestNetwork &network, const QString &layout, const Identity &identity,
           const QMap<QString, QString> &settings, const QString &link)
    {
        const uid_t owner = identity.asNobody ? nobody : ::getuid();
        for (const char *name : {"home", "config", "data", "runtime"}) {
            if (!makeOwned(_profile.filePath(QLatin1String(name)), owner))
                qFatal("cannot make the client's %s directory", name);
        }
        ::chmod(QFile::encodeName(_profile.path()).constData(), 0755);
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), _profile.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), _profile.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), _profile.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), _profile.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("LUMIVA_SERVICE_ADDRESS"),
                           identity.serviceSocket.isEmpty() ? QStringLiteral("off") : identity.serviceSocket);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            environment.insert(it.key(), it.value());
        _process.setProcessEnvironment(environment);
        _process.setProcessChannelMode(QProcess::SeparateChannels);
        const QString driver = layout + QStringLiteral("/lumiva-client-driver");
        if (identity.asNobody) {
            network.start(_process, Space::client, QStringLiteral("setpriv"),
                          {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                           QStringLiteral("--clear-groups"), QStringLiteral("--inh-caps=-all"),
                           QStringLiteral("--bounding-set=-all"), driver, link});
        } else {
            network.start(_process, Space::client, driver, {link});
        }
    }
    ~Client()
    {
        _process.closeWriteChannel();
        if (!_process.waitForFinished(3000))
            _process.kill();
        _process.waitForFinished();
    }

    qint64 pid() const { return _process.processId(); }

    // Every control on the screen: its role, name and description.
    QJsonArray screen() { return QJsonDocument::fromJson(_ask("screen")).object().value("shown").toArray(); }
    QString pressed(const QString &name) { return QString::fromUtf8(_ask("press " + name.toUtf8())); }
    void hand(const QString &link) { _ask("link " + link.toUtf8()); }

    // The headline under the orb (its status section is the one static text that names one).
    QString headline()
    {
        for (const QJsonValue &shown : screen()) {
            const QString name = shown[QLatin1String("name")].toString();
            for (const char16_t *headline : {u"Готов", u"Соединение", u"Защищено", u"Отключение", u"Нет связи"})
                if (name == QStringView(headline))
                    return name;
        }
        return {};
    }
    // The text of the alerts on screen (the error panel), joined.
    QString alerts()
    {
        QStringList texts;
        for (const QJsonValue &shown : screen())
            if (shown[QLatin1String("role")].toInt() == alertRole)
                texts << shown[QLatin1String("name")].toString();
        return texts.join(u'\n');
    }
    bool showsHeadline(const QString &wanted, int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return headline() == wanted; }, timeoutMs);
    }
    // Presses `name` once it is on screen (the window may still be settling).
    bool press(const QString &name)
    {
        return QTest::qWaitFor([&] { return pressed(name).startsWith(QLatin1String("pressed")); }, 5000);
    }
    QString errors() { return QString::fromUtf8(_process.readAllStandardError()); }

private:
    QByteArray _ask(const QByteArray &command)
    {
        _process.write(command + '\n');
        QByteArray line;
        std::ignore = QTest::qWaitFor(
            [&] {
                if (!_process.canReadLine())
                    return _process.state() == QProcess::NotRunning;
                line = _process.readLine().trimmed();
                return true;
            },
            10000);
        return line;
    }

    QTemporaryDir _profile;
    QProcess _process;
};

// lumiva-vpn-service as its unit runs it, in the client's space: root with only the
// unit's three capabilities (bounding, inheritable and ambient), no new privileges and
// umask 077; its own socket and configuration directory, the real sing-box.
class Service {
public:
    Service(const TestNetwork &network, const QString &engineDirectory, const QString &certificate)
    {
        ::chmod(QFile::encodeName(_dir.path()).constData(), 0755);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // sing-box, its child, trusts the far end's certificate.
        environment.insert(QStringLiteral("SSL_CERT_FILE"), certificate);
        _process.setProcessEnvironment(environment);
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.setChildProcessModifier([] { ::umask(077); });
        const QString caps = QStringLiteral("-all,+net_admin,+net_raw,+net_bind_service");
        network.start(_process, Space::client, QStringLiteral("setpriv"),
                      {QStringLiteral("--bounding-set=") + caps, QStringLiteral("--inh-caps=") + caps,
                       QStringLiteral("--ambient-caps=") + caps, QStringLiteral("--no-new-privs"),
                       QStringLiteral(LUMIVA_SERVICE_EXECUTABLE), QStringLiteral("--listen"), socket(),
                       QStringLiteral("--config-dir"), _dir.filePath(QStringLiteral("config")),
                       QStringLiteral("--engine-dir"), engineDirectory});
    }
    ~Service()
    {
        _process.kill();
        _process.waitForFinished();
    }
    bool ready() { return QTest::qWaitFor([this] { return QFile::exists(socket()); }, 10000); }
    QString socket() const { return _dir.filePath(QStringLiteral("engine.sock")); }
    qint64 pid() const { return _process.processId(); }
    void killHard()
    {
        ::kill(pid_t(pid()), SIGKILL);
        _process.waitForFinished();
    }
    QString log() { return QString::fromUtf8(_process.readAll()); }

private:
    QTemporaryDir _dir;
    QProcess _process;
};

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

    void _disconnects(Client &client, const QString &what)
    {
        QVERIFY(client.press(QStringLiteral("Отключить")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Готов")), qPrintable(what + QStringLiteral(": ") + client.headline()));
        QVERIFY2(_routingRestored(), qPrintable(what + QStringLiteral(": the routing left behind:\n") +
                                                _network->clientRouting()));
        QVERIFY(QTest::qWaitFor([this] { return _engines().isEmpty(); }, 5000));
    }

    // SPEED over AWG from the sign-in link's own connect, BUNKER over VLESS, then SPEED
    // through the shared Hysteria2 node of a subscription without AWG links.
    void _threeConnects(const Identity &identity, const QMap<QString, QString> &settings)
    {
        _serve(true);
        Client client(*_network, _layout.path(), identity, settings, _signInLink(QStringLiteral("full-key")));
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
        QVERIFY(QFile::copy(QStringLiteral(LUMIVA_CLIENT_DRIVER), _layout.filePath(QStringLiteral("lumiva-client-driver"))));
        QVERIFY(QFile::copy(_singBox, _layout.filePath(QStringLiteral("sing-box"))));
        for (const char *name : {"lumiva-client-driver", "sing-box"})
            QVERIFY(::chmod(QFile::encodeName(_layout.filePath(QLatin1String(name))).constData(), 0755) == 0);

        _baseline = _network->clientRouting();
        // Nothing gets to the test host but through a tunnel.
        QVERIFY(_network->fetch(Space::client, testHost, testHostPort, "/").startsWith(QLatin1String("no connection")));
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
        Service service(*_network, QFileInfo(_singBox).absolutePath(), _farEnd->certificate());
        QVERIFY2(service.ready(), qPrintable(service.log()));
        QMap<QString, QString> settings = _settings();
        settings.remove(QStringLiteral("SSL_CERT_FILE")); // the service's sing-box has it
        _threeConnects({true, service.socket()}, settings);
    }

    // The service killed hard takes its engine with it (which still removes its rules), and
    // the client says so.
    void theServiceKilledHardTakesItsEngine()
    {
        Service service(*_network, QFileInfo(_singBox).absolutePath(), _farEnd->certificate());
        QVERIFY(service.ready());
        _serve(true);
        QMap<QString, QString> settings = _settings();
        settings.remove(QStringLiteral("SSL_CERT_FILE"));
        Client client(*_network, _layout.path(), {true, service.socket()}, settings,
                      _signInLink(QStringLiteral("full-key")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")), qPrintable(client.alerts()));
        QCOMPARE(_engines().size(), 1);

        service.killHard();
        QVERIFY(QTest::qWaitFor([this] { return _engines().isEmpty(); }, 5000));
        QVERIFY2(_routingRestored(), qPrintable(_network->clientRouting()));
        QVERIFY(QTest::qWaitFor([&] { return client.alerts().contains(QLatin1String("lumiva-vpn-service")); }, 5000));
        QVERIFY(client.headline() != QStringLiteral("Защищено"));
        qInfo().noquote() << "the client says:" << client.headline() << "/" << client.alerts();
    }

    // sing-box killed hard leaves its rules (traffic would leave in the clear); the screen
    // shows the drop, and the next start cleans them up.
    void theEngineKilledHardAndTheNextConnect()
    {
        _serve(true);
        Client client(*_network, _layout.path(), {}, _settings(), _signInLink(QStringLiteral("full-key")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")), qPrintable(client.alerts()));
        const QList<qint64> engines = _engines();
        QCOMPARE(engines.size(), 1);

        ::kill(pid_t(engines.first()), SIGKILL);
        QVERIFY(QTest::qWaitFor([&] { return !client.alerts().isEmpty(); }, 5000));
        QVERIFY(client.headline() != QStringLiteral("Защищено"));
        qInfo().noquote() << "the client says:" << client.headline() << "/" << client.alerts();
        QVERIFY2(_network->clientRouting() != _baseline, "sing-box killed hard left no rule: the engine changed");

        QVERIFY(client.press(QStringLiteral("Подключить")));
        QVERIFY2(client.showsHeadline(QStringLiteral("Защищено")), qPrintable(client.alerts()));
        _crosses(QStringLiteral("SPEED over AWG after the kill"), QStringLiteral("endpoint/wireguard[wg-in]"));
        _disconnects(client, QStringLiteral("after the kill"));
    }

    // Without the service and without rights, sing-box could not make its TUN device: the
    // client says so at once, in Russian, with the way out, and starts no engine.
    void noRightsAndNoServiceFailsAtOnce()
    {
        _serve(true);
        QElapsedTimer clock;
        clock.start();
        Client client(*_network, _layout.path(), {true, {}}, _settings(), _signInLink(QStringLiteral("full-key")));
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
