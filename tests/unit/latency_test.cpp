// What a location's latency shows, and the order a sort by latency gives: only what a
// probe found, "—" before any answer and "нет ответа" after a probe nobody answered.
#include "controllers/server_catalogue.h"
#include "models/latency.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
ServerNode place(const QString &id, Latency latency)
{
    return ServerNode(id, u"00"_s, id, QString(), ServerTier::main, latency,
                      u"vless://id@%1.example:443"_s.arg(id), std::nullopt, std::nullopt);
}

QStringList ids(const QList<ServerNode> &servers)
{
    QStringList result;
    for (const ServerNode &server : servers)
        result << server.id();
    return result;
}
} // namespace

class LatencyTest : public QObject {
    Q_OBJECT
private slots:
    // One location through its probes: each row is the next probe's outcome (-1 for none
    // yet, -2 for no answer) and what the location then shows.
    void textFollowsTheProbes_data()
    {
        QTest::addColumn<QList<int>>("probes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<ServerHealth>>("grade");
        QTest::newRow("never measured") << QList<int>{} << u"—"_s << std::optional<ServerHealth>();
        QTest::newRow("measured") << QList<int>{42} << u"42 ms"_s << std::optional(ServerHealth::live);
        QTest::newRow("a loopback answer") << QList<int>{0} << u"0 ms"_s << std::optional(ServerHealth::live);
        QTest::newRow("never answered") << QList<int>{-2} << u"нет ответа"_s << std::optional<ServerHealth>();
        QTest::newRow("failed after measured")
            << QList<int>{42, -2} << u"нет ответа"_s << std::optional<ServerHealth>();
        QTest::newRow("measured again")
            << QList<int>{42, -2, 351} << u"351 ms"_s << std::optional(ServerHealth::busy);
        QTest::newRow("the last answer counts")
            << QList<int>{42, 121} << u"121 ms"_s << std::optional(ServerHealth::stable);
    }
    void textFollowsTheProbes()
    {
        QFETCH(QList<int>, probes);
        QFETCH(QString, text);
        QFETCH(std::optional<ServerHealth>, grade);
        Latency latency;
        for (int probe : probes)
            latency = Latency::ofProbe(probe == -2 ? std::nullopt : std::optional<int>(probe));
        QCOMPARE(latencyText(latency), text);
        QCOMPARE(latency.grade(), grade);
        QCOMPARE(latency.ms().has_value(), latency.isMeasured());
    }

    // Measured from the fastest, then "—", then "нет ответа"; equals keep their order.
    void sortByLatencyPutsTheUnmeasuredLast()
    {
        const QList<ServerNode> listed{place(u"tokyo"_s, Latency::unanswered()),
                                       place(u"oslo"_s, Latency()),
                                       place(u"riga"_s, Latency::measured(80)),
                                       place(u"rome"_s, Latency::unanswered()),
                                       place(u"paris"_s, Latency()),
                                       place(u"bern"_s, Latency::measured(12)),
                                       place(u"kyiv"_s, Latency::measured(80))};
        QCOMPARE(
            ids(ServerCatalogue::sortedByLatency(listed)),
            (QStringList{u"bern"_s, u"riga"_s, u"kyiv"_s, u"oslo"_s, u"paris"_s, u"tokyo"_s, u"rome"_s}));
        // The list itself keeps the subscription's order: sorting is asked for, never done by a sweep.
        QCOMPARE(ids(listed).first(), u"tokyo"_s);
    }

    // A catalogue rebuilt from the same links keeps what was probed; a changed link does not.
    void aRebuildKeepsOnlyWhatWasProbedAtTheSameLink()
    {
        const QList<ServerNode> before{place(u"sub-0"_s, Latency::measured(30)),
                                       place(u"sub-1"_s, Latency::unanswered()),
                                       place(u"sub-2"_s, Latency::measured(50))};
        QList<ServerNode> rebuilt{place(u"sub-0"_s, Latency()), place(u"sub-1"_s, Latency()),
                                  place(u"sub-3"_s, Latency())};
        rebuilt[0] = ServerNode(u"sub-0"_s, u"00"_s, u"moved"_s, QString(), ServerTier::main, Latency(),
                                u"vless://id@elsewhere.example:443"_s, std::nullopt, std::nullopt);
        const QList<ServerNode> kept = ServerCatalogue::keepLatencies(rebuilt, before);
        QCOMPARE(latencyText(kept[0].latency()), u"—"_s);
        QCOMPARE(latencyText(kept[1].latency()), u"нет ответа"_s);
        QCOMPARE(latencyText(kept[2].latency()), u"—"_s);
    }
};

QTEST_GUILESS_MAIN(LatencyTest)
#include "latency_test.moc"
