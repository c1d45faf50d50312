#include "controllers/health_judge.h"

#include <QTest>

// The tunnel's health as the judge decides it, on a clock of the test's own: each case is a
// script of what happened, every two seconds or at a given moment, and what the judge asked
// for and held after each step.
namespace {

struct Event {
    enum class Kind { sample, probeAnswered, probeUnanswered, nudge } kind = Kind::sample;
    qint64 atMs = 0;
    qint64 wallMs = -1;  // -1: the same as atMs
    qint64 received = 0; // the counters at a sample
    qint64 sent = 0;
    bool noDevice = false; // the counters cannot be read
};

// What the judge said after an event: "probe", "woke", and the verdict's first letter
// ("a"nswering, "d"oubtful, "D"ead).
QString said(const HealthJudge::Step &step, const HealthJudge &judge)
{
    QString text;
    if (step.probe)
        text += QStringLiteral("probe ");
    if (step.woke)
        text += QStringLiteral("woke ");
    switch (judge.verdict()) {
    case HealthJudge::Verdict::answering: return text + u'a';
    case HealthJudge::Verdict::doubtful: return text + u'd';
    case HealthJudge::Verdict::dead: return text + u'D';
    }
    return text;
}

Event sample(qint64 atMs, qint64 received, qint64 sent)
{
    return {Event::Kind::sample, atMs, -1, received, sent};
}
Event answered(qint64 atMs) { return {Event::Kind::probeAnswered, atMs}; }
Event unanswered(qint64 atMs) { return {Event::Kind::probeUnanswered, atMs}; }

} // namespace

Q_DECLARE_METATYPE(QList<Event>)

class HealthJudgeTest : public QObject {
    Q_OBJECT

private slots:
    void decisions_data()
    {
        QTest::addColumn<QList<Event>>("events"); // after a start at 0 ms, which probes at once
        QTest::addColumn<QStringList>("expected");
        const qint64 kib = 1024;

        QTest::newRow("a new tunnel's exit answers: nothing more while traffic flows")
            << QList<Event>{answered(300), sample(2000, 0, 0), sample(4000, 40 * kib, 2 * kib),
                            sample(6000, 90 * kib, 3 * kib)}
            << QStringList{"a", "a", "a", "a"};
        QTest::newRow("dead on arrival: the second probe at once, then again every two seconds")
            << QList<Event>{unanswered(4000), unanswered(8000), sample(8000, 0, 500), sample(10000, 0, 900)}
            << QStringList{"probe d", "D", "D", "probe D"};
        QTest::newRow("a probe that fails at once (no route to send it by) is tried again after two seconds")
            << QList<Event>{unanswered(10), sample(2000, 0, 0), sample(4000, 0, 0), unanswered(4010)}
            << QStringList{"d", "d", "probe d", "D"};
        QTest::newRow("traffic goes out and only sing-box's own little answers come back")
            << QList<Event>{answered(100),
                            sample(2000, 100, 2000),
                            sample(4000, 300, 9000),
                            sample(6000, 400, 12000),
                            sample(8000, 600, 15000),
                            unanswered(12000),
                            unanswered(16000)}
            << QStringList{"a", "a", "a", "a", "probe a", "probe d", "D"};
        QTest::newRow("a good amount back at any time answers for the exit")
            << QList<Event>{unanswered(4000), sample(6000, 0, 100), sample(8000, 20 * kib, 200)}
            << QStringList{"probe d", "d", "a"};
        // Samples every two seconds with nothing moving: the probe comes once the last answer
        // is a minute old.
        QList<Event> quiet{answered(200)};
        QStringList quietSaid{"a"};
        for (qint64 at = 2000; at <= 64000; at += 2000) {
            quiet << sample(at, 0, 0);
            quietSaid << (at == 62000 ? "probe a" : "a");
        }
        quiet << answered(62300) << sample(66000, 0, 0);
        quietSaid << "a"
                  << "a";
        QTest::newRow("quiet for a minute: one probe, then quiet again") << quiet << quietSaid;
        QTest::newRow("a late sample is a sleep: the exit is probed at once")
            << QList<Event>{answered(200), sample(2000, 0, 0), sample(40000, 0, 0)}
            << QStringList{"a", "a", "probe woke a"};
        QTest::newRow("the wall clock ran on while the monotonic one stood still")
            << QList<Event>{answered(200), sample(2000, 0, 0), {Event::Kind::sample, 4000, 3600000, 0, 0}}
            << QStringList{"a", "a", "probe woke a"};
        QTest::newRow("a device counted from zero again tells nothing")
            << QList<Event>{answered(200), sample(2000, 900 * kib, 900 * kib), sample(4000, 10, 10),
                            sample(6000, 10, 10)}
            << QStringList{"a", "a", "a", "a"};
        QTest::newRow("a device that cannot be read leaves the probes to decide")
            << QList<Event>{answered(200),
                            {Event::Kind::sample, 2000, -1, 0, 0, true},
                            {Event::Kind::sample, 4000, -1, 0, 0, true}}
            << QStringList{"a", "a", "a"};
        QTest::newRow("told the network changed: a probe at once, none while one runs")
            << QList<Event>{answered(200),
                            {Event::Kind::nudge, 1000},
                            {Event::Kind::nudge, 1100},
                            answered(1500)}
            << QStringList{"a", "probe a", "a", "a"};
    }

    void decisions()
    {
        QFETCH(QList<Event>, events);
        QFETCH(QStringList, expected);
        HealthJudge judge;
        QVERIFY(judge.start(0, 0).probe);
        QStringList seen;
        for (const Event &event : std::as_const(events)) {
            HealthJudge::Step step;
            switch (event.kind) {
            case Event::Kind::sample:
                step = judge.sample(event.atMs, event.wallMs < 0 ? event.atMs : event.wallMs,
                                    event.noDevice ? std::nullopt
                                                   : std::optional(TrafficCounters{quint64(event.received),
                                                                                   quint64(event.sent)}));
                break;
            case Event::Kind::probeAnswered: step = judge.probed(event.atMs, true); break;
            case Event::Kind::probeUnanswered: step = judge.probed(event.atMs, false); break;
            case Event::Kind::nudge: step = judge.nudged(event.atMs); break;
            }
            seen << said(step, judge);
        }
        QCOMPARE(seen, expected);
    }
};

QTEST_GUILESS_MAIN(HealthJudgeTest)
#include "health_judge_test.moc"
