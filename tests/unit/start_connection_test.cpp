// "Подключаться при запуске": a start connects once, with what the user chose last, after
// the look for an engine left up and once the subscription's locations are in; never over a
// tunnel taken over, never when it is off, never against the user's own first command.
#include "controller_harness.h"

#include "app/start_connection.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// An earlier run chose BUNKER and Stockholm; this run starts with its key stored, the look
// for an engine left up and the subscription's answer both still out.
struct LaterRun {
    QTemporaryDir profile;
    QString preferencesFile = profile.filePath(QStringLiteral("preferences.ini"));
    std::unique_ptr<ControllerHarness> h;
    std::unique_ptr<StartConnection> start;

    LaterRun(bool enabled, bool engineLeftUp)
    {
        {
            ControllerHarness earlier(preferencesFile);
            earlier.ctrl().initWithToken(QStringLiteral("KEY"), sample_links::vless, std::nullopt,
                                         std::nullopt, sample_links::threeLinks());
            earlier.ctrl().setEngine(EngineType::bunkerVless);
            earlier.ctrl().selectServer(earlier.ctrl().servers().at(1));
            StartConnection::setEnabled(*earlier.preferences, enabled);
        }
        h = std::make_unique<ControllerHarness>(preferencesFile, [engineLeftUp](FakeRunner &runner) {
            runner.holdAdopt = true;
            if (engineLeftUp)
                runner.adoptNote = QStringLiteral("an engine of an earlier run");
        });
        h->subscription =
            SubResult{SubStatus::active, sample_links::vless, {}, {}, sample_links::threeLinks(), {}};
        h->holdFetches = true;
        h->ctrl().initWithToken(QStringLiteral("KEY"));
        start = std::make_unique<StartConnection>(h->model(), *h->preferences);
    }
    void settleTakeOver()
    {
        h->runner->adoptGate.resumeAll(true);
        h->clock.advance(1s);
    }
    void catalogueComesIn()
    {
        h->fetchGate.resumeAll(true);
        h->clock.advance(1s);
    }
    qsizetype starts() const { return h->runner->starts.size(); }
};

} // namespace

Q_DECLARE_METATYPE(VpnStatus)

class StartConnectionTest : public QObject {
    Q_OBJECT
private slots:
    void connectsOnceWhenBothAreIn_data();
    void connectsOnceWhenBothAreIn();
    void neverAgainstTheUsersFirstCommand();
    void offByDefault();
};

void StartConnectionTest::connectsOnceWhenBothAreIn_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("engineLeftUp");
    QTest::addColumn<bool>("catalogueFirst");
    QTest::addColumn<bool>("connects");
    QTest::newRow("the take-over settles first") << true << false << false << true;
    QTest::newRow("the catalogue comes in first") << true << false << true << true;
    QTest::newRow("an engine left up is taken over") << true << true << false << false;
    QTest::newRow("taken over after the catalogue came in") << true << true << true << false;
    QTest::newRow("turned off") << false << false << false << false;
}

void StartConnectionTest::connectsOnceWhenBothAreIn()
{
    QFETCH(bool, enabled);
    QFETCH(bool, engineLeftUp);
    QFETCH(bool, catalogueFirst);
    QFETCH(bool, connects);
    LaterRun run(enabled, engineLeftUp);
    QVERIFY(run.h->ctrl().takingOver());
    if (catalogueFirst)
        run.catalogueComesIn();
    else
        run.settleTakeOver();
    QCOMPARE(run.starts(), 0); // one of the two is still out
    if (catalogueFirst)
        run.settleTakeOver();
    else
        run.catalogueComesIn();
    QCOMPARE(run.starts(), qsizetype(connects));
    QCOMPARE(run.start->waiting(), false);
    if (connects) {
        const EngineRequest &request = run.h->runner->starts.first();
        QCOMPARE(request.engine, EngineType::bunkerVless);
        QCOMPARE(run.h->ctrl().tunnelExit().server.name(), QStringLiteral("Stockholm Whitelist"));
        QCOMPARE(run.h->ctrl().status(), VpnStatus::connecting);
    }
    if (engineLeftUp)
        QCOMPARE(run.h->ctrl().status(), VpnStatus::connected);

    // Whatever comes after is no start: a tunnel that drops, a catalogue refreshed.
    run.h->send(QStringLiteral("connected"));
    run.h->fail(engine_failures::of(EngineFailure::Kind::refused));
    run.h->ctrl().initWithToken(QStringLiteral("KEY"), sample_links::vless, std::nullopt, std::nullopt,
                                sample_links::threeLinks());
    run.h->clock.advance(1min);
    QCOMPARE(run.starts(), qsizetype(connects));
}

void StartConnectionTest::neverAgainstTheUsersFirstCommand()
{
    // The user connects and cancels before the catalogue is in: the start's connect is theirs.
    LaterRun run(true, false);
    run.settleTakeOver();
    run.h->ctrl().toggle();
    run.h->ctrl().toggle();
    run.catalogueComesIn();
    QCOMPARE(run.h->ctrl().status(), VpnStatus::disconnected);
    QVERIFY(!run.start->waiting());
    QCOMPARE(run.starts(), 0);
}

void StartConnectionTest::offByDefault()
{
    ControllerHarness h;
    QVERIFY(!StartConnection::enabled(*h.preferences));
    StartConnection::setEnabled(*h.preferences, true);
    QVERIFY(StartConnection::enabled(*h.preferences));
    // Signed out, there is nothing to connect with.
    StartConnection start(h.model(), *h.preferences);
    QVERIFY(!start.waiting());
}

QTEST_MAIN(StartConnectionTest)
#include "start_connection_test.moc"
