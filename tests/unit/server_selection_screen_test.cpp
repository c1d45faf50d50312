// The list of locations: rows, flags, badges, the pulsing dots, the chosen mark
// following the id, and choosing or closing.
#include "screen_harness.h"

#include "controllers/vpn_controller.h"
#include "screens/code_flags.h"
#include "screens/server_row.h"
#include "screens/server_selection_screen.h"
#include "screens/tier_badge.h"

#include <QTest>
#include <algorithm>

using namespace std::chrono_literals;

struct VpnControllerTestAccess {
    static void setCatalogue(VpnController &c, QList<ServerNode> servers, int selected)
    {
        c._servers = std::move(servers);
        c._selectedServer = c._servers.at(selected);
        c._notifyListeners();
    }
    // A probe pass: the same entries with new latencies and grades.
    static void probe(VpnController &c, const QList<std::pair<int, ServerHealth>> &results)
    {
        QList<ServerNode> updated;
        for (qsizetype i = 0; i < c._servers.size(); ++i)
            updated << c._servers[i].copyWith(results[i].second, results[i].first);
        c._servers = updated;
        c._notifyListeners();
    }
};
using Access = VpnControllerTestAccess;

struct ServerSelectionScreenTestAccess {
    static QString countLine(const ServerSelectionScreen &s) { return s._countLine; }
};

namespace {
ServerNode entry(int index, QString tier, int ms, ServerHealth health, std::optional<QString> flag)
{
    return ServerNode(QStringLiteral("sub-%1").arg(index), QString::number(index),
                      QStringLiteral("Place %1").arg(index), QString(), std::move(tier), ms, health,
                      QStringLiteral("vless://x"), std::nullopt, std::move(flag));
}

QList<ServerNode> threeEntries()
{
    return {entry(0, QStringLiteral("ОСНОВНОЙ"), 40, ServerHealth::live, QStringLiteral("🇩🇪")),
            entry(1, QStringLiteral("ПРО"), 80, ServerHealth::stable, QStringLiteral("🇸🇪")),
            entry(2, QStringLiteral("МАКС"), 120, ServerHealth::busy, std::nullopt)};
}

QList<ServerRow *> rowsOf(ServerSelectionScreen *screen)
{
    QList<ServerRow *> rows = screen->findChildren<ServerRow *>();
    std::sort(rows.begin(), rows.end(), [](ServerRow *a, ServerRow *b) { return a->y() < b->y(); });
    return rows;
}

struct OpenList {
    ScreenHarness h;
    ServerSelectionScreen *screen;
    QList<std::optional<ServerNode>> closes;

    OpenList()
    {
        screen = new ServerSelectionScreen(*h.context);
        screen->setOnClose([this](const std::optional<ServerNode> &result) { closes << result; });
        h.pages->replaceAll(screen);
        h.show();
    }
};
} // namespace

class ServerSelectionScreenTest : public QObject {
    Q_OBJECT
private slots:
    void placeholderRow();
    void flags_data();
    void flags();
    void badges_data();
    void badges();
    void dotsPulseTogetherAndTakeTheHealthColour();
    void chosenMarkFollowsTheIdAcrossAProbePass();
    void chosenMarkGlidesToAnotherRow();
    void tapOnTheChosenRowStillChoosesAndCloses();
    void closeButtonClosesWithoutAChoice();
};

void ServerSelectionScreenTest::placeholderRow()
{
    OpenList list;
    const QList<ServerRow *> rows = rowsOf(list.screen);
    QCOMPARE(rows.size(), 1);
    ServerRow *row = rows.first();
    QCOMPARE(row->flag(), QStringLiteral("🇳🇱"));
    QCOMPARE(row->node().name(), QStringLiteral("Amsterdam"));
    QCOMPARE(row->node().country(), QStringLiteral("Netherlands"));
    QCOMPARE(row->badge().text(), QStringLiteral("MAIN"));
    QCOMPARE(row->badge().color(), QColor::fromRgba(0xFFBF5AF2));
    QCOMPARE(row->latencyText(), QStringLiteral("21 ms"));
    QVERIFY(row->isSelected());
    QCOMPARE(ServerSelectionScreenTestAccess::countLine(*list.screen), QStringLiteral("1 серверов доступно"));
    QCOMPARE(row->cursor().shape(), Qt::PointingHandCursor);
}

void ServerSelectionScreenTest::flags_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<std::optional<QString>>("flag");
    QTest::addColumn<QString>("shown");
    QTest::newRow("table wins over the entry's flag")
        << "ZRH" << std::optional<QString>(QStringLiteral("🇩🇪")) << "🇨🇭";
    QTest::newRow("no table entry: the entry's flag")
        << "7" << std::optional<QString>(QStringLiteral("🇫🇮")) << "🇫🇮";
    QTest::newRow("neither: a globe") << "8" << std::optional<QString>() << "🌐";
    QTest::newRow("NYC") << "NYC" << std::optional<QString>() << "🇺🇸";
}

void ServerSelectionScreenTest::flags()
{
    QFETCH(QString, code);
    QFETCH(std::optional<QString>, flag);
    QFETCH(QString, shown);
    const ServerNode node(QStringLiteral("x"), code, QStringLiteral("X"), QString(),
                          QStringLiteral("ОСНОВНОЙ"), 1, ServerHealth::live, std::nullopt, std::nullopt,
                          flag);
    QCOMPARE(flagFor(node), shown);
}

void ServerSelectionScreenTest::badges_data()
{
    QTest::addColumn<QString>("tier");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRgb>("color");
    QTest::newRow("main") << "ОСНОВНОЙ"
                          << "MAIN" << QRgb(0xFFBF5AF2);
    QTest::newRow("private") << "ПРИВАТНЫЙ"
                             << "PRIVATE" << QRgb(0xFFD67EFF);
    QTest::newRow("pro") << "ПРО"
                         << "PRO" << QRgb(0xFFFF9F0A);
    QTest::newRow("nordic") << "ХОЛОДНЫЙ"
                            << "NORDIC" << QRgb(0xFF66D9FF);
    QTest::newRow("max") << "МАКС"
                         << "MAX" << QRgb(0xFFFF453A);
    QTest::newRow("other text in capitals") << "Эксперимент"
                                            << "ЭКСПЕРИМЕНТ" << QRgb(0xFFBF5AF2);
    QTest::newRow("exact match only") << "основной"
                                      << "ОСНОВНОЙ" << QRgb(0xFFBF5AF2);
}

void ServerSelectionScreenTest::badges()
{
    QFETCH(QString, tier);
    QFETCH(QString, text);
    QFETCH(QRgb, color);
    QCOMPARE(TierBadge(tier).text(), text);
    QCOMPARE(TierBadge(tier).color(), QColor::fromRgba(color));
}

void ServerSelectionScreenTest::dotsPulseTogetherAndTakeTheHealthColour()
{
    OpenList list;
    Access::setCatalogue(list.h.controller(), threeEntries(), 0);
    const QList<ServerRow *> rows = rowsOf(list.screen);
    QCOMPARE(rows[0]->dotColor(), QColor::fromRgba(0xFF34D399));
    QCOMPARE(rows[1]->dotColor(), QColor::fromRgba(0xFF66D9FF));
    QCOMPARE(rows[2]->dotColor(), QColor::fromRgba(0xFFFF9F0A));
    QCOMPARE(rows[2]->flag(), QStringLiteral("🌐"));

    // 0.45 at rest, full after 1.4 s, back to 0.45 after 2.8 s.
    QVERIFY(qAbs(rows[0]->dotOpacity() - 0.45) < 0.02);
    list.h.clock().advance(1400ms);
    for (ServerRow *row : rows)
        QVERIFY(qAbs(row->dotOpacity() - 1.0) < 0.02);
    list.h.clock().advance(1400ms);
    QVERIFY(qAbs(rows[1]->dotOpacity() - 0.45) < 0.02);
}

void ServerSelectionScreenTest::chosenMarkFollowsTheIdAcrossAProbePass()
{
    OpenList list;
    Access::setCatalogue(list.h.controller(), threeEntries(), 1);
    const QList<ServerRow *> before = rowsOf(list.screen);
    QVERIFY(!before[0]->isSelected() && before[1]->isSelected() && !before[2]->isSelected());

    Access::probe(list.h.controller(),
                  {{35, ServerHealth::live}, {300, ServerHealth::busy}, {60, ServerHealth::stable}});
    const QList<ServerRow *> after = rowsOf(list.screen);
    QCOMPARE(after, before); // updated in place, the screen stays open
    QVERIFY(list.closes.isEmpty());
    QVERIFY(after[1]->isSelected());
    QCOMPARE(after[1]->latencyText(), QStringLiteral("300 ms"));
    QCOMPARE(after[1]->dotColor(), QColor::fromRgba(0xFFFF9F0A));
    QCOMPARE(after[2]->dotColor(), QColor::fromRgba(0xFF66D9FF));

    // A rebuilt catalogue with other entries: fresh rows, the first one chosen.
    QList<ServerNode> rebuilt = threeEntries();
    rebuilt.removeLast();
    Access::setCatalogue(list.h.controller(), rebuilt, 0);
    const QList<ServerRow *> fresh = rowsOf(list.screen);
    QCOMPARE(fresh.size(), 2);
    QVERIFY(fresh[0]->isSelected() && !fresh[1]->isSelected());
    QCOMPARE(ServerSelectionScreenTestAccess::countLine(*list.screen), QStringLiteral("2 серверов доступно"));
}

void ServerSelectionScreenTest::chosenMarkGlidesToAnotherRow()
{
    OpenList list;
    Access::setCatalogue(list.h.controller(), threeEntries(), 0);
    const QList<ServerRow *> rows = rowsOf(list.screen);
    const QColor selectedFill = QColor::fromRgba(0x22D67EFF);
    const QColor plainFill = QColor::fromRgba(0x10F0E4FF);
    QCOMPARE(rows[0]->fillColor(), selectedFill);
    QCOMPARE(rows[0]->nameColor(), QColor::fromRgba(0xFFD67EFF));

    list.h.controller().selectServer(list.h.controller().servers().at(2));
    list.h.clock().advance(150ms);
    QVERIFY(rows[2]->fillColor() != plainFill && rows[2]->fillColor() != selectedFill);
    list.h.clock().advance(170ms); // 300 ms and the frame that ends it
    QCOMPARE(rows[2]->fillColor(), selectedFill);
    QCOMPARE(rows[2]->borderColor(), QColor::fromRgba(0x47D67EFF));
    QCOMPARE(rows[0]->fillColor(), plainFill);
    QCOMPARE(rows[0]->borderColor(), QColor::fromRgba(0x16BF5AF2));
    QCOMPARE(rows[0]->nameColor(), QColor(Qt::white));
}

void ServerSelectionScreenTest::tapOnTheChosenRowStillChoosesAndCloses()
{
    OpenList list;
    Access::setCatalogue(list.h.controller(), threeEntries(), 1);
    const int notificationsBefore = list.h.core.notifications;
    tap(rowsOf(list.screen)[1]);
    QCOMPARE(list.h.core.haptics.taps, QStringList{QStringLiteral("light")});
    QCOMPARE(list.h.core.notifications, notificationsBefore + 1); // selectServer notified
    QCOMPARE(list.h.controller().selectedServer().id(), QStringLiteral("sub-1"));
    QCOMPARE(list.closes.size(), 1);
    QVERIFY(list.closes.first().has_value());
    QCOMPARE(list.closes.first()->id(), QStringLiteral("sub-1"));

    tap(rowsOf(list.screen)[2]);
    QCOMPARE(list.h.controller().selectedServer().id(), QStringLiteral("sub-2"));
    QCOMPARE(list.closes.last()->id(), QStringLiteral("sub-2"));
}

void ServerSelectionScreenTest::closeButtonClosesWithoutAChoice()
{
    OpenList list;
    Access::setCatalogue(list.h.controller(), threeEntries(), 1);
    auto *close = list.screen->findChild<TapArea *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(close);
    QCOMPARE(close->cursor().shape(), Qt::PointingHandCursor);
    tap(close);
    QCOMPARE(list.closes.size(), 1);
    QVERIFY(!list.closes.first().has_value());
    QCOMPARE(list.h.controller().selectedServer().id(), QStringLiteral("sub-1"));
    QVERIFY(list.h.core.haptics.taps.isEmpty());
}

QTEST_MAIN(ServerSelectionScreenTest)
#include "server_selection_screen_test.moc"
