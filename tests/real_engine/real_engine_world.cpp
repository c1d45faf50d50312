/*
 * Builds the network the tests run in: a far space with the second sing-box and two HTTP servers,
 * a host space with the test page and a DNS responder, and a client space that receives the driver
 * and engine binaries. The constructor stops at the first failure and leaves a message in
 * `_error`, so callers check `error()` before anything else. A case picks the subscription's
 * links, starts a client with `settings()`, then lets `crosses()` and `disconnects()` judge the
 * tunnel by the peer address, the far end's log and the routing baseline. `clearUp()` readies the
 * shared world for the next case.
 */
#include "real_engine_world.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using Space = TestNetwork::Space;

// The recovery test repeats this address literally in its Python loop and its log lookup, so they
// change together.
const QString RealEngineWorld::testHost = QStringLiteral("203.0.113.80");
const QString RealEngineWorld::testHost6 = QStringLiteral("2001:db8:80::80");
const QString RealEngineWorld::location = QStringLiteral("Stockholm");

namespace {

QString base64(const QString &text) { return QString::fromLatin1(text.toUtf8().toBase64()); }

} // namespace

RealEngineWorld::RealEngineWorld(QString singBox) : _singBox(std::move(singBox))
{
    _network = std::make_unique<TestNetwork>();
    if (!(_error = _network->error()).isEmpty())
        return;
    _farEnd = std::make_unique<FarEnd>(*_network, _singBox);
    if (!(_error = _farEnd->error()).isEmpty())
        return;
    // Made inside their spaces, and listening there for good.
    bool listening = true;
    // On Linux a socket stays in the network namespace it was created in, so these servers go on
    // listening in the far space after the lambda returns.
    _network->inside(Space::far, [&] {
        _subscriptions = std::make_unique<LocalHttpServer>();
        _lanHost = std::make_unique<LocalHttpServer>();
        listening = _subscriptions->moveTo(QHostAddress(QStringLiteral("10.44.0.1"))) &&
                    _lanHost->moveTo(QHostAddress(QStringLiteral("10.44.0.1")));
    });
    _network->inside(Space::host, [&] {
        _testHost = std::make_unique<LocalHttpServer>();
        listening = listening && _testHost->moveTo(QHostAddress(QHostAddress::Any), testHostPort);
        _dns = std::make_unique<DnsResponder>();
        listening = listening && _dns->listening();
    });
    if (!listening) {
        _error = QStringLiteral("a server of the test could not listen");
        return;
    }
    // `reachTestHost()` compares the body with this text exactly, newline included.
    _testHost->setResponse(ScriptedResponse::ok("hello from the test host\n"));
    _lanHost->setResponse(ScriptedResponse::ok("hello from the local network\n"));

    // The client's folder, open to the account without rights: the client and sing-box.
    ::chmod(QFile::encodeName(_layout.path()).constData(), 0755);
    for (const auto &[from, name] : {std::pair{QStringLiteral(LUMIVA_CLIENT_DRIVER), "lumiva-client-driver"},
                                     std::pair{_singBox, "sing-box"}}) {
        // `QFile::copy` refuses to overwrite, so a file already at this path ends the setup with
        // an error.
        const QString to = _layout.filePath(QLatin1String(name));
        if (!QFile::copy(from, to) || ::chmod(QFile::encodeName(to).constData(), 0755) != 0) {
            _error = QStringLiteral("cannot lay out ") + to;
            return;
        }
    }
    // Taken before any client has run; every later check for leftover routes compares with this.
    _baseline = _network->clientRouting();
}

QString RealEngineWorld::unavailable(const char *needs)
{
    if (::geteuid() != 0)
        return QStringLiteral("real-engine: not root, so no %1 of its own; skipped")
            .arg(QLatin1String(needs));
    if (qEnvironmentVariable("LUMIVA_SING_BOX").isEmpty())
        return QStringLiteral(
            "real-engine: LUMIVA_SING_BOX names no sing-box (scripts/real-engine finds one); skipped");
    return {};
}

RealEngineWorld::~RealEngineWorld()
{
    _farEnd.reset();
    _network.reset();
}

void RealEngineWorld::serve(bool awg)
{
    // VLESS is in both variants, so BUNKER can connect either way; the flag only chooses whether
    // AWG or Hysteria2 goes with it. The links are joined by newlines and encoded as one base64
    // text.
    const QStringList links{_farEnd->vlessLink(location),
                            awg ? _farEnd->awgLink(location) : _farEnd->hysteria2Link(location)};
    _subscriptions->setResponse(ScriptedResponse::ok(base64(links.join(u'\n')).toLatin1()));
}

void RealEngineWorld::serveEveryProtocol()
{
    const QStringList links{_farEnd->vlessLink(location), _farEnd->awgLink(location),
                            _farEnd->hysteria2Link(location)};
    _subscriptions->setResponse(ScriptedResponse::ok(base64(links.join(u'\n')).toLatin1()));
}

QMap<QString, QString> RealEngineWorld::settings(bool trustFarEnd) const
{
    // Primary and fallback lead to the same server, so silencing it takes both away at once.
    QMap<QString, QString> settings{
        {QStringLiteral("LUMIVA_SUBSCRIPTION_PRIMARY"), _subscriptions->url(QStringLiteral("/sub"))},
        {QStringLiteral("LUMIVA_SUBSCRIPTION_FALLBACK"), _subscriptions->url(QStringLiteral("/sub"))},
        {QStringLiteral("LUMIVA_DEVLOG_URL"), _subscriptions->url(QStringLiteral("/devlog"))}};
    // Callers that run the engine through the service pass false and give the certificate to
    // `ServiceUnderUnit` instead.
    if (trustFarEnd)
        settings.insert(QStringLiteral("SSL_CERT_FILE"), _farEnd->certificate());
    return settings;
}

QString RealEngineWorld::signInLink(const QString &key)
{
    return QStringLiteral("duvozedad://auth?token=") + key;
}

QList<qint64> RealEngineWorld::engines() const
{
    QList<qint64> engines;
    for (const qint64 pid : _network->processes(Space::client)) {
        // A process that has exited since the listing gives an empty target and drops out. Only
        // the client's space is listed, so the far end's own sing-box isn't counted.
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        if (QFileInfo(exe).fileName() == QLatin1String("sing-box"))
            engines << pid;
    }
    return engines;
}

bool RealEngineWorld::routingRestored()
{
    return QTest::qWaitFor([this] { return _network->clientRouting() == _baseline; }, 5000);
}

QString RealEngineWorld::reachTestHost(bool overIpv6)
{
    // Makes the first recorded request below one that arrived after this call began.
    _testHost->clearRequests();
    const QString body = _network->fetch(Space::client, overIpv6 ? testHost6 : testHost, testHostPort, "/");
    if (body != QLatin1String("hello from the test host\n") || _testHost->requests().isEmpty())
        return QStringLiteral("nothing came back (") + body + u')';
    const QHostAddress peer = _testHost->requests().first().peer;
    const QString seen = (peer.toIPv4Address() ? QHostAddress(peer.toIPv4Address()) : peer).toString();
    if (seen == QLatin1String("203.0.113.1") || seen == QLatin1String("2001:db8:80::1"))
        return QStringLiteral("through the tunnel");
    return QStringLiteral("in the clear, seen from ") + seen;
}

void RealEngineWorld::crosses(const QString &what, const QString &inbound)
{
    // Forgetting the log first keeps an earlier connect's line from passing for this one. A failed
    // QVERIFY2 returns from this method only, and the calling case runs on, already marked failed.
    _farEnd->forgetLog();
    const QString reached = reachTestHost();
    QVERIFY2(reached == QLatin1String("through the tunnel"),
             qPrintable(what + QStringLiteral(": ") + reached + QStringLiteral("\nthe routing:\n") +
                        routing() + QStringLiteral("the firewall:\n") + _network->clientFirewall()));
    const QString line = _farEnd->lineOf(inbound, testHost + u':' + QString::number(testHostPort));
    QVERIFY2(!line.isEmpty(), qPrintable(what + QStringLiteral(": the far end's log has no ") + inbound +
                                         QStringLiteral(" line:\n") + _farEnd->log()));
    // Cuts the level and connection tag: "INFO[0012] [345 5ms] inbound/vless" becomes
    // "inbound/vless".
    static const QRegularExpression prefix(QStringLiteral(R"(^\w+\[\d+\]\s*(\[[^\]]*\]\s*)?)"));
    qInfo().noquote() << what << "crossed the tunnel:" << QString(line).remove(prefix)
                      << "— the host saw it come from the far end";
}

void RealEngineWorld::disconnects(DrivenClient &client, const QString &what)
{
    QVERIFY(client.press(QStringLiteral("Отключить")));
    QVERIFY2(client.showsHeadline(QStringLiteral("Готов")),
             qPrintable(what + QStringLiteral(": ") + client.headline() +
                        QStringLiteral("\nthe client said:\n") + client.errors()));
    // The headline may change before the routes are gone, so the routing and then the engine's
    // exit are each waited for, up to 5 s.
    QVERIFY2(routingRestored(),
             qPrintable(what + QStringLiteral(": the routing left behind:\n") + routing()));
    QVERIFY(QTest::qWaitFor([this] { return engines().isEmpty(); }, 5000));
}

void RealEngineWorld::clearUp()
{
    _farEnd->block(FarEnd::Blocked::nothing);
    // SIGTERM first, since an engine killed hard leaves its rules in the routing; only those still
    // running after 3 s get SIGKILL.
    for (const qint64 pid : engines())
        ::kill(pid_t(pid), SIGTERM);
    if (!QTest::qWaitFor([this] { return engines().isEmpty(); }, 3000)) {
        for (const qint64 pid : engines())
            ::kill(pid_t(pid), SIGKILL);
    }
    // The exit code is ignored, because in cases run without the service the table may not exist
    // and nft then fails harmlessly.
    QProcess nft;
    _network->start(nft, Space::client, QStringLiteral("nft"),
                    {QStringLiteral("delete"), QStringLiteral("table"), QStringLiteral("inet"),
                     QStringLiteral("lumiva_guard")});
    nft.waitForFinished(10000);
}
