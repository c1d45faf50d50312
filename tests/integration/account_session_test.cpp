// The session owner: what becomes of a typed key, start-up with a stored key (and one
// the service refuses), sign-out (the tunnel first, then the key), and a link's key
// against a session already signed in. The real
// subscription client asks a local server, the key store writes a temporary
// profile, and the controller runs on virtual time with the scripted runner.
#include "controller_harness.h"
#include "full_disk.h"
#include "local_http_server.h"
#include "screen_harness.h"

#include "controllers/account_session.h"
#include "services/access_key_store.h"
#include "services/marzban_service.h"

#include <QNetworkAccessManager>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <stdexcept>

using namespace std::chrono_literals;
using Kind = SignInOutcome::Kind;
Q_DECLARE_METATYPE(Kind)

namespace {

const QString none = QStringLiteral("<none>");
const QString amsterdam = QStringLiteral("vless://id@203.0.113.7:443?security=tls#Amsterdam");
const QByteArray subscription = amsterdam.toUtf8() + "\nawg://AAAA#Amsterdam\n";
constexpr int throws = -1; // the fetch fails with an exception instead of answering

template <typename T>
QCoro::Task<> keep(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> into)
{
    *into = co_await std::move(task);
}

// Starts `task`; its result lands in the optional once it ends.
template <typename T>
std::shared_ptr<std::optional<T>> started(QCoro::Task<T> task)
{
    auto result = std::make_shared<std::optional<T>>();
    TaskScope::launch(keep(std::move(task), result));
    return result;
}

struct Fixture {
    ControllerHarness h;
    LocalHttpServer server{LocalHttpServer::Transport::plain, &h.clock};
    QNetworkAccessManager network;
    MarzbanService subscriptions{network,
                                 h.clock,
                                 {server.url(QStringLiteral("/sub")),
                                  LocalHttpServer::unreachableUrl(QStringLiteral("/sub")),
                                  {},
                                  {}}};
    QTemporaryDir profile;
    QSettings preferences{profile.filePath(QStringLiteral("preferences.ini")), QSettings::IniFormat};
    TestProtection *protection = nullptr;
    AccessKeyStore *keyStore = nullptr;
    std::optional<QString> fetchFailure; // what the next fetches throw
    std::unique_ptr<AccountSession> session;
    int signedInChanges = 0;
    int keyReplacements = 0;

    // A key stored before the session starts, as an earlier run leaves it, and what the
    // controller's own fetches answer from the start (held at the gate with `held`).
    explicit Fixture(const std::optional<QString> &storedBefore = std::nullopt,
                     const std::optional<SubResult> &controllerAnswer = std::nullopt, bool held = false)
    {
        if (controllerAnswer)
            h.subscription = *controllerAnswer;
        h.holdFetches = held;
        server.setResponse(ScriptedResponse::ok(subscription));
        auto ownProtection = std::make_unique<TestProtection>();
        protection = ownProtection.get();
        auto ownKeyStore = std::make_unique<AccessKeyStore>(preferences, std::move(ownProtection));
        keyStore = ownKeyStore.get();
        if (storedBefore)
            keyStore->storeAccessKey(*storedBefore);
        session = std::make_unique<AccountSession>(h.ctrl(), std::move(ownKeyStore), h.clock,
                                                   [this](QString key) { return _fetch(std::move(key)); });
        QObject::connect(session.get(), &AccountSession::signedInChanged, [this] { ++signedInChanges; });
        QObject::connect(session.get(), &AccountSession::keyReplaced, [this] { ++keyReplacements; });
    }

    QString storedKey() { return keyStore->readAccessKey().value_or(none); }
    // What the session says when the preferences file cannot be written on a full disk.
    QString writeFailure() const
    {
        return FullDisk::reason() + QStringLiteral(" (") + preferences.fileName() + QLatin1Char(')');
    }
    QString token() { return h.ctrl().token().value_or(none); }

private:
    // A key starting "slow" is asked for only after a second of virtual time.
    QCoro::Task<SubResult> _fetch(QString key)
    {
        if (key.startsWith(QLatin1String("slow")))
            co_await h.clock.sleep(1s);
        if (fetchFailure)
            throw std::runtime_error(fetchFailure->toStdString());
        co_return co_await subscriptions.fetchLinks(key);
    }
};

} // namespace

class AccountSessionTest : public QObject {
    Q_OBJECT
private slots:
    void typedKeyOutcomes_data()
    {
        // `answer`: the server's status, 0 for a dropped connection, `throws` for a fetch that
        // fails unexpectedly. `store`: how storing fails, if it does. "%1" in `detail` stands
        // for the server's port, "%2" for the preferences file.
        const QString longMessage = QString(99, QLatin1Char('a')) + QStringLiteral("😀tail");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("store");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("stored");

        QTest::newRow("active, a /sub/ address")
            << "https://panel.example/sub/key-42/" << 200 << "" << Kind::active << QString() << "key-42";
        QTest::newRow("server out of reach: taken unchecked")
            << "key-7" << 0 << "" << Kind::active << QString() << "key-7";
        QTest::newRow("expired") << "old" << 403 << "" << Kind::expired << QString() << none;
        QTest::newRow("unknown") << "wrong" << 404 << "" << Kind::invalid
                                 << QStringLiteral("127.0.0.1:%1 → HTTP 404") << none;
        QTest::newRow("accepted but not protected")
            << "good" << 200 << "unprotected" << Kind::storeFailed
            << QStringLiteral("защита ключа для этой учётной записи недоступна") << none;
        QTest::newRow("accepted but the disk is full")
            << "good" << 200 << "full" << Kind::storeFailed << QStringLiteral("%2") << none;
        // 100 UTF-16 units of the message: the emoji's first half is the last unit kept.
        QTest::newRow("fetch fails unexpectedly")
            << longMessage << throws << "" << Kind::invalid
            << QStringLiteral("stage=fetch std::runtime_error: ") + longMessage.left(100) +
                   QStringLiteral(" @ MarzbanService::fetchLinks")
            << none;
    }

    void typedKeyOutcomes()
    {
        QFETCH(QString, key);
        QFETCH(int, answer);
        QFETCH(QString, store);
        QFETCH(Kind, kind);
        QFETCH(QString, detail);
        QFETCH(QString, stored);

        Fixture f;
        f.protection->failing = store == QLatin1String("unprotected");
        std::optional<FullDisk> disk;
        if (store == QLatin1String("full"))
            disk.emplace();
        if (answer == throws)
            f.fetchFailure = key;
        else if (answer == 0)
            f.server.setResponse(ScriptedResponse::dropConnection());
        else if (answer != 200)
            f.server.setResponse(ScriptedResponse::withStatus(answer));

        const auto outcome = started(f.session->signIn(key));
        QTRY_VERIFY(outcome->has_value());
        disk.reset();
        QCOMPARE(outcome->value().kind, kind);
        QCOMPARE(outcome->value().detail, QString(detail)
                                              .replace(QStringLiteral("%1"), QString::number(f.server.port()))
                                              .replace(QStringLiteral("%2"), f.writeFailure()));
        QCOMPARE(f.storedKey(), stored);
        QCOMPARE(f.token(), stored);
        QCOMPARE(f.session->signedIn(), stored != none);
        QCOMPARE(f.signedInChanges, stored != none ? 1 : 0);
        QCOMPARE(f.keyReplacements, 0);
        if (kind == Kind::active && answer == 200)
            QCOMPARE(f.h.ctrl().vlessLink(), amsterdam);
    }

    void storedKeyResumesTheSessionAndSignOutForgetsIt()
    {
        Fixture f(QStringLiteral("K0"));
        QVERIFY(f.session->signedIn());
        QCOMPARE(f.token(), QStringLiteral("K0"));
        QCOMPARE(f.signedInChanges, 0); // the start is no change

        f.session->signOut();
        QVERIFY(!f.session->signedIn());
        QCOMPARE(f.storedKey(), none);
        QCOMPARE(f.token(), none);
        QCOMPARE(f.signedInChanges, 1);
        f.session->signOut();
        QCOMPARE(f.signedInChanges, 1);
    }

    void signOutLiftsTheGuard_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<bool>("connected");
        QTest::newRow("blocked, no tunnel") << true << false;
        QTest::newRow("over a live tunnel, which goes first") << true << true;
        QTest::newRow("no service: no guard to lift, and no refusal to show") << false << false;
    }

    void signOutLiftsTheGuard()
    {
        QFETCH(bool, service);
        QFETCH(bool, connected);
        Fixture f(QStringLiteral("K0"));
        if (connected) {
            f.h.send(QStringLiteral("connecting"));
            f.h.send(QStringLiteral("connected"));
        }
        f.h.setGuard({.available = service, .holding = service, .lockdown = service});
        f.h.runner->calls.clear();

        TaskScope::launch(f.session->signOut());
        f.h.clock.advance(1s);
        QStringList calls;
        if (connected)
            calls << QStringLiteral("stopProtecting");
        if (service)
            calls << QStringLiteral("unblock");
        QCOMPARE(f.h.runner->calls, calls);
        QVERIFY(!f.h.ctrl().guard().holding && !f.h.ctrl().guard().lockdown);
        QVERIFY(!f.h.ctrl().lastError());
        QCOMPARE(f.h.ctrl().status(), VpnStatus::disconnected);
        QVERIFY(!f.session->signedIn());
    }

    void signOutStopsTheTunnelBeforeItForgetsTheKey()
    {
        Fixture f(QStringLiteral("K0"));
        f.h.send(QStringLiteral("connecting"));
        f.h.send(QStringLiteral("connected"));
        f.h.runner->calls.clear();
        // What had happened when the key went.
        std::optional<VpnStatus> statusWhenForgotten;
        QStringList callsWhenForgotten;
        QObject::connect(f.session.get(), &AccountSession::signedInChanged, [&] {
            statusWhenForgotten = f.h.ctrl().status();
            callsWhenForgotten = f.h.runner->calls;
        });

        TaskScope::launch(f.session->signOut());
        VirtualClock::settle();
        // The user's disconnect is asked first; the key stays while the tunnel closes.
        QCOMPARE(f.h.runner->calls, QStringList{QStringLiteral("stopProtecting")});
        QCOMPARE(f.h.ctrl().status(), VpnStatus::disconnecting);
        QCOMPARE(f.storedKey(), QStringLiteral("K0"));
        QCOMPARE(f.token(), QStringLiteral("K0"));
        QCOMPARE(f.signedInChanges, 0);
        // Asked again meanwhile (a second "yes"): nothing more.
        TaskScope::launch(f.session->signOut());
        VirtualClock::settle();
        QCOMPARE(f.h.runner->calls, QStringList{QStringLiteral("stopProtecting")});

        f.h.clock.advance(860ms);
        QCOMPARE(f.signedInChanges, 1);
        QCOMPARE(statusWhenForgotten, std::optional(VpnStatus::disconnected));
        QCOMPARE(callsWhenForgotten, QStringList{QStringLiteral("stopProtecting")});
        QCOMPARE(f.storedKey(), none);
        QCOMPARE(f.token(), none);
        QCOMPARE(f.session->refusal(), std::nullopt);
    }

    void signOutWhoseStopHangsEndsTheSessionAnyway()
    {
        Fixture f(QStringLiteral("K0"));
        f.h.send(QStringLiteral("connecting"));
        f.h.send(QStringLiteral("connected"));
        f.h.runner->stopNeverCompletes = true;
        TaskScope::launch(f.session->signOut());
        f.h.clock.advance(4900ms);
        QVERIFY(f.session->signedIn());
        f.h.clock.advance(100ms);
        // Past 5 s the key goes; the tunnel is still shown closing (the sign-in page says so).
        QVERIFY(!f.session->signedIn());
        QCOMPARE(f.storedKey(), none);
        QCOMPARE(f.h.ctrl().status(), VpnStatus::disconnecting);
    }

    void aStoredKeyTheServiceRefusesEndsTheSessionWithTheReason()
    {
        // The start's fetch for the stored key answers "invalid" (HTTP 404) a moment later.
        const SubResult refused =
            SubResult::failure(SubStatus::invalid, QStringLiteral("203.0.113.9:443 → HTTP 404"));
        Fixture f(QStringLiteral("K0"), refused, true);
        QVERIFY(f.session->signedIn());
        QCOMPARE(f.h.fetchedKeys, QStringList{QStringLiteral("K0")});
        f.h.setGuard({.available = true, .holding = true, .lockdown = true});
        f.h.runner->calls.clear();

        f.h.fetchGate.resumeAll(true);
        VirtualClock::settle();
        QVERIFY(!f.session->signedIn());
        QCOMPARE(f.signedInChanges, 1);
        QCOMPARE(f.storedKey(), none);
        QCOMPARE(f.token(), none);
        QVERIFY(f.session->refusal());
        QCOMPARE(f.session->refusal()->kind, SubscriptionProblem::Kind::refused);
        const QString said = f.session->refusal()->text();
        QVERIFY2(said.contains(QStringLiteral("ключ не принят")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("HTTP 404")), qPrintable(said));
        // Nobody is left cut off by the session that ended.
        QCOMPARE(f.h.runner->calls, QStringList{QStringLiteral("unblock")});

        // A key stored since then clears the reason.
        const auto outcome = started(f.session->signIn(QStringLiteral("K1")));
        QTRY_VERIFY(outcome->has_value());
        QCOMPARE(outcome->value().kind, Kind::active);
        QCOMPARE(f.session->refusal(), std::nullopt);
    }

    void aKeyTakenUncheckedAndRefusedAtTheConnectEndsTheSession()
    {
        // Signed in while the server was out of reach; the connect then hears "invalid".
        Fixture f;
        f.server.setResponse(ScriptedResponse::dropConnection());
        const auto outcome = started(f.session->signIn(QStringLiteral("oops-typo-key")));
        QTRY_VERIFY(outcome->has_value());
        QCOMPARE(outcome->value().kind, Kind::active);
        QVERIFY(f.session->signedIn());

        f.h.subscription = SubResult::failure(SubStatus::invalid, QStringLiteral("HTTP 404"));
        TaskScope::launch(f.h.ctrl().connect());
        VirtualClock::settle();
        QCOMPARE(f.h.ctrl().status(), VpnStatus::disconnected);
        QVERIFY(f.h.runner->starts.isEmpty());
        QVERIFY(!f.session->signedIn());
        QCOMPARE(f.storedKey(), none);
        QVERIFY(f.session->refusal());
    }

    void aKeyAlreadyAcceptedIsNotEndedByALaterFetch()
    {
        // Links known from this run: a background fetch that answers "invalid" ends nothing.
        Fixture f;
        const auto outcome = started(f.session->signIn(QStringLiteral("K0")));
        QTRY_VERIFY(outcome->has_value());
        QCOMPARE(outcome->value().kind, Kind::active);
        f.h.subscription = SubResult::failure(SubStatus::invalid, QStringLiteral("HTTP 500"));
        f.h.ctrl().initWithToken(QStringLiteral("K0"), amsterdam);
        VirtualClock::settle();
        QVERIFY(f.session->signedIn());
        QCOMPARE(f.session->refusal(), std::nullopt);
    }

    void signOutOnAFullDiskEndsTheSessionAndSaysTheKeyStays()
    {
        Fixture f(QStringLiteral("K0"));
        {
            FullDisk disk;
            f.session->signOut();
        }
        QVERIFY(!f.session->signedIn());
        QCOMPARE(f.token(), none);
        QCOMPARE(f.signedInChanges, 1);
        QCOMPARE(f.session->forgetFailure(), std::optional<QString>(f.writeFailure()));
        QFile file(f.preferences.fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("sub_token")); // what the next start signs in with

        // A key stored since then is what the disk holds.
        const auto outcome = started(f.session->signIn(QStringLiteral("K1")));
        QTRY_VERIFY(outcome->has_value());
        QCOMPARE(outcome->value().kind, Kind::active);
        QCOMPARE(f.session->forgetFailure(), std::nullopt);
    }

    void aLinkKeyTakesOverASignedInSession()
    {
        Fixture f(QStringLiteral("K0"));
        const auto outcome = started(f.session->signInFromLink(QStringLiteral("K1")));
        QTRY_COMPARE(f.storedKey(), QStringLiteral("K1"));
        QCOMPARE(f.token(), QStringLiteral("K1"));
        QCOMPARE(f.keyReplacements, 1);
        QCOMPARE(f.signedInChanges, 0);
        QVERIFY(!outcome->has_value()); // the connect comes 560 ms later
        f.h.clock.advance(560ms);
        QTRY_COMPARE(*outcome, std::optional<LinkSignIn>(LinkSignIn::signedIn));
        QCOMPARE(f.h.ctrl().status(), VpnStatus::connecting);
    }

    void aTypedKeyLosesToALinkThatSignedInFirst()
    {
        Fixture f;
        const auto typed = started(f.session->signIn(QStringLiteral("slow-typed")));
        started(f.session->signInFromLink(QStringLiteral("K1")));
        QTRY_COMPARE(f.storedKey(), QStringLiteral("K1")); // virtual time stands: the typed key waits
        QCOMPARE(f.signedInChanges, 1);

        f.h.clock.advance(1s);
        QTRY_VERIFY(typed->has_value());
        QCOMPARE(typed->value().kind, Kind::superseded);
        QCOMPARE(f.storedKey(), QStringLiteral("K1"));
        QCOMPARE(f.token(), QStringLiteral("K1"));
        QCOMPARE(f.signedInChanges, 1);
        QCOMPARE(f.keyReplacements, 0);
    }
};

QTEST_MAIN(AccountSessionTest)
#include "account_session_test.moc"
