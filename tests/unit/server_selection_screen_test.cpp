// The list of locations: rows, flags, badges, the pulsing dots, the chosen mark
// following the id, choosing or closing, and a catalogue of thousands that costs
// no more than one of six. Catalogues come from subscription links and latencies
// from the controller's own probe sweeps.
#include "screen_harness.h"

#include "controllers/server_catalogue.h"
#include "controllers/vpn_controller.h"
#include "screens/code_flags.h"
#include "screens/glass_icon_button.h"
#include "screens/server_list.h"
#include "screens/server_selection_screen.h"
#include "screens/tier_badge.h"

#include <QPaintEvent>
#include <QSet>
#include <QTest>

using namespace std::chrono_literals;

namespace {
using sample_links::threeLinks;

QList<ParsedLink> manyLinks(int count)
{
    QList<ParsedLink> links;
    for (int i = 0; i < count; ++i)
        links.append({QStringLiteral("Place %1").arg(i),
                      QStringLiteral("vless://id@10.1.%1.%2:443#p").arg(i / 250).arg(i % 250)});
    return links;
}

struct OpenList {
    ScreenHarness h;
    ServerSelectionScreen *screen = nullptr;
    QList<std::optional<ServerNode>> closes;

    // The catalogue the subscription gives (none: the placeholder alone), `selected` chosen.
    explicit OpenList(const QList<ParsedLink> &links = {}, int selected = 0)
    {
        if (!links.isEmpty())
            setCatalogue(links, selected);
        screen = new ServerSelectionScreen(*h.context);
        screen->setOnClose([this](const std::optional<ServerNode> &result) { closes << result; });
        h.pages->replaceAll(screen);
        h.show();
    }

    void setCatalogue(const QList<ParsedLink> &links, int selected)
    {
        h.controller().initWithToken(QStringLiteral("key"), links.first().link, std::nullopt, std::nullopt,
                                     links);
        h.controller().selectServer(h.controller().servers().at(selected));
    }

    // Lets the next latency sweep run with `latencies` (by host; missing: no answer).
    void probe(const QHash<QString, int> &latencies)
    {
        h.core.latency = [latencies](const QString &host, int) -> std::optional<int> {
            if (const auto found = latencies.constFind(host); found != latencies.constEnd())
                return *found;
            return std::nullopt;
        };
        h.clock().advance(10s); // the first sweep comes 2 s after start, the next 10 s after each
    }

    ServerList &list() const { return *screen->findChild<ServerList *>(); }
    ServerRow row(int index) const { return list().row(index); }
    QString countLine() const
    {
        for (QWidget *part : screen->findChildren<QWidget *>()) {
            if (part->accessibleName() == QStringLiteral("Локации") && !qobject_cast<ServerList *>(part))
                return part->accessibleDescription();
        }
        return {};
    }
};

// Records the region of every paint the list's rows get.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget *viewport) : _viewport(viewport) { viewport->installEventFilter(this); }
    QList<QRegion> paints;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _viewport && event->type() == QEvent::Paint)
            paints << static_cast<QPaintEvent *>(event)->region();
        return false;
    }

private:
    QWidget *_viewport;
};
} // namespace

class ServerSelectionScreenTest : public QObject {
    Q_OBJECT
private slots:
    void oneLocationRow();
    void flags_data();
    void flags();
    void badgesTellTiersApart();
    void badgesOfSubscriptionNames_data();
    void badgesOfSubscriptionNames();
    void dotsPulseTogetherAndTakeTheHealthColour();
    void aRowShowsADashThenTheNumberThenNoAnswer();
    void chosenMarkFollowsTheIdAcrossAProbePass();
    void chosenMarkGlidesToAnotherRow();
    void tapOnTheChosenRowStillChoosesAndCloses();
    void closeButtonClosesWithoutAChoice();
    void aLongCatalogueMakesAndPaintsOnlyTheRowsInView();
    void hugeNamesAreCutBeforeAnyLayout();
};

void ServerSelectionScreenTest::oneLocationRow()
{
    OpenList list({{QStringLiteral("NL-Amsterdam"), QStringLiteral("vless://id@10.0.0.1:443#NL-Amsterdam")}});
    QCOMPARE(list.list().count(), 1);
    const ServerRow row = list.row(0);
    QCOMPARE(row.flag(), QStringLiteral("🇳🇱"));
    QCOMPARE(row.name(), QStringLiteral("NL-Amsterdam"));
    QCOMPARE(row.badge().text(), QStringLiteral("MAIN"));
    QCOMPARE(row.badge().color(), QColor::fromRgba(0xFFBF5AF2));
    QCOMPARE(row.latencyText(), QStringLiteral("—"));
    QCOMPARE(row.dotShape(), ServerRow::DotShape::ring);
    QVERIFY(row.isSelected);
    QCOMPARE(list.countLine(), QStringLiteral("1 серверов доступно"));
    // The hand shows over the row, not between rows.
    QWidget *viewport = list.list().viewport();
    QTest::mouseMove(viewport, list.list().rowRect(0).center());
    QCOMPARE(viewport->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(list.row(0).hovered);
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
    const ServerNode node(QStringLiteral("x"), code, QStringLiteral("X"), QString(), ServerTier::main,
                          Latency(), std::nullopt, std::nullopt, flag);
    QCOMPARE(flagFor(node), shown);
}

// Every tier has a badge of its own: a label in capitals and a colour that no other
// tier shares.
void ServerSelectionScreenTest::badgesTellTiersApart()
{
    QSet<QString> texts;
    QSet<QRgb> colours;
    for (ServerTier tier : allServerTiers) {
        const TierBadge badge(tier);
        QVERIFY(!badge.text().isEmpty());
        QCOMPARE(badge.text(), badge.text().toUpper());
        texts << badge.text();
        colours << badge.color().rgba();
    }
    QCOMPARE(texts.size(), qsizetype(std::size(allServerTiers)));
    QCOMPARE(colours.size(), qsizetype(std::size(allServerTiers)));
}

void ServerSelectionScreenTest::badgesOfSubscriptionNames_data()
{
    QTest::addColumn<QString>("remark");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRgb>("color");
    QTest::newRow("bunker") << "Amsterdam (Bunker)"
                            << "PRIVATE" << QRgb(0xFFD67EFF);
    QTest::newRow("speed") << "Осло Спид"
                           << "MAIN" << QRgb(0xFFBF5AF2);
    QTest::newRow("whitelist") << "Белые списки"
                               << "PRO" << QRgb(0xFFFF9F0A);
    QTest::newRow("max") << "Berlin Max"
                         << "MAX" << QRgb(0xFFFF453A);
    QTest::newRow("no tier named") << "Amsterdam"
                                   << "MAIN" << QRgb(0xFFBF5AF2);
}

// What a location's name in the subscription comes to on the list: the catalogue's
// tier, drawn as its badge.
void ServerSelectionScreenTest::badgesOfSubscriptionNames()
{
    QFETCH(QString, remark);
    QFETCH(QString, text);
    QFETCH(QRgb, color);
    const TierBadge badge(ServerCatalogue::tierFromRemark(remark));
    QCOMPARE(badge.text(), text);
    QCOMPARE(badge.color(), QColor::fromRgba(color));
}

void ServerSelectionScreenTest::dotsPulseTogetherAndTakeTheHealthColour()
{
    ScreenHarness h;
    h.core.latency = [](const QString &host, int) -> std::optional<int> {
        if (host == QStringLiteral("10.0.0.1"))
            return 40;
        if (host == QStringLiteral("10.0.0.2"))
            return 200;
        return std::nullopt;
    };
    h.controller().initWithToken(QStringLiteral("key"), threeLinks().first().link, std::nullopt, std::nullopt,
                                 threeLinks());
    h.clock().advance(2100ms); // the first sweep
    auto *screen = new ServerSelectionScreen(*h.context);
    h.pages->replaceAll(screen);
    h.show();
    const ServerList &list = *screen->findChild<ServerList *>();
    QCOMPARE(list.row(0).dotColor(), QColor::fromRgba(0xFF34D399));
    QCOMPARE(list.row(1).dotColor(), QColor::fromRgba(0xFF66D9FF));
    // Nothing answered at 10.0.0.3: a red cross, not a grade.
    QCOMPARE(list.row(2).dotColor(), QColor::fromRgba(0xFFFF453A));
    QCOMPARE(list.row(2).dotShape(), ServerRow::DotShape::cross);
    QCOMPARE(list.row(0).dotShape(), ServerRow::DotShape::disc);
    QCOMPARE(list.row(0).flag(), QStringLiteral("🇩🇪"));
    QCOMPARE(list.row(1).flag(), QStringLiteral("🇸🇪"));
    QCOMPARE(list.row(2).flag(), QStringLiteral("🌐"));

    // 0.45 at rest, full after 1.4 s, back to 0.45 after 2.8 s.
    QVERIFY(qAbs(list.row(0).dotOpacity() - 0.45) < 0.02);
    h.clock().advance(1400ms);
    for (int i = 0; i < 3; ++i)
        QVERIFY(qAbs(list.row(i).dotOpacity() - 1.0) < 0.02);
    h.clock().advance(1400ms);
    QVERIFY(qAbs(list.row(1).dotOpacity() - 0.45) < 0.02);
}

// Only what a probe found: "—" before any answer, the number, then "нет ответа" once the
// location stops answering; the dot changes shape with it, and the rows stay in place.
void ServerSelectionScreenTest::aRowShowsADashThenTheNumberThenNoAnswer()
{
    OpenList list(threeLinks(), 1);
    const int generation = list.list().generation();
    QCOMPARE(list.row(0).latencyText(), QStringLiteral("—"));
    QCOMPARE(list.row(0).dotShape(), ServerRow::DotShape::ring);
    QCOMPARE(list.row(0).spokenText(), QStringLiteral("Frankfurt, MAIN, —"));

    list.probe({{QStringLiteral("10.0.0.1"), 35}});
    QCOMPARE(list.row(0).latencyText(), QStringLiteral("35 ms"));
    QCOMPARE(list.row(0).dotShape(), ServerRow::DotShape::disc);
    QCOMPARE(list.row(0).dotColor(), QColor::fromRgba(0xFF34D399));
    QCOMPARE(list.row(1).latencyText(), QStringLiteral("нет ответа"));

    list.probe({});
    QCOMPARE(list.row(0).latencyText(), QStringLiteral("нет ответа"));
    QCOMPARE(list.row(0).dotShape(), ServerRow::DotShape::cross);
    QCOMPARE(list.row(0).spokenText(), QStringLiteral("Frankfurt, MAIN, нет ответа"));
    QCOMPARE(list.list().generation(), generation); // updated in place: order and choice kept
    QCOMPARE(list.row(0).name(), QStringLiteral("Frankfurt"));
    QVERIFY(list.row(1).isSelected);
    QImage frame(list.h.window.size(), QImage::Format_ARGB32_Premultiplied);
    list.h.window.render(&frame); // every shape paints
}

void ServerSelectionScreenTest::chosenMarkFollowsTheIdAcrossAProbePass()
{
    OpenList list(threeLinks(), 1);
    QVERIFY(!list.row(0).isSelected && list.row(1).isSelected && !list.row(2).isSelected);
    const int generation = list.list().generation();

    list.probe({{QStringLiteral("10.0.0.1"), 35},
                {QStringLiteral("10.0.0.2"), 400},
                {QStringLiteral("10.0.0.3"), 200}});
    QCOMPARE(list.list().generation(), generation); // updated in place, the screen stays open
    QVERIFY(list.closes.isEmpty());
    QVERIFY(list.row(1).isSelected);
    QCOMPARE(list.row(1).latencyText(), QStringLiteral("400 ms"));
    QCOMPARE(list.row(1).dotColor(), QColor::fromRgba(0xFFFF9F0A));
    QCOMPARE(list.row(2).dotColor(), QColor::fromRgba(0xFF66D9FF));

    // A rebuilt catalogue with other entries: fresh rows, the first one chosen.
    QList<ParsedLink> rebuilt = threeLinks();
    rebuilt.removeLast();
    list.h.controller().initWithToken(QStringLiteral("key"), rebuilt.first().link, std::nullopt, std::nullopt,
                                      rebuilt);
    QVERIFY(list.list().generation() != generation);
    QCOMPARE(list.list().count(), 2);
    QVERIFY(list.row(0).isSelected && !list.row(1).isSelected);
    QCOMPARE(list.countLine(), QStringLiteral("2 серверов доступно"));
}

void ServerSelectionScreenTest::chosenMarkGlidesToAnotherRow()
{
    OpenList list(threeLinks(), 0);
    const QColor selectedFill = QColor::fromRgba(0x22D67EFF);
    const QColor plainFill = QColor::fromRgba(0x10F0E4FF);
    QCOMPARE(list.row(0).fillColor(), selectedFill);
    QCOMPARE(list.row(0).nameColor(), QColor::fromRgba(0xFFD67EFF));

    list.h.controller().selectServer(list.h.controller().servers().at(2));
    list.h.clock().advance(150ms);
    QVERIFY(list.row(2).fillColor() != plainFill && list.row(2).fillColor() != selectedFill);
    QVERIFY(list.row(0).fillColor() != plainFill && list.row(0).fillColor() != selectedFill);
    list.h.clock().advance(170ms); // 300 ms and the frame that ends it
    QCOMPARE(list.row(2).fillColor(), selectedFill);
    QCOMPARE(list.row(2).borderColor(), QColor::fromRgba(0x47D67EFF));
    QCOMPARE(list.row(0).fillColor(), plainFill);
    QCOMPARE(list.row(0).borderColor(), QColor::fromRgba(0x16BF5AF2));
    QCOMPARE(list.row(0).nameColor(), QColor(Qt::white));
}

void ServerSelectionScreenTest::tapOnTheChosenRowStillChoosesAndCloses()
{
    OpenList list(threeLinks(), 1);
    list.h.core.notifications.clear();
    tap(list.list().viewport(), list.list().rowRect(1).center());
    QCOMPARE(list.h.core.haptics.taps, QStringList{QStringLiteral("light")});
    QVERIFY(list.h.core.notifications.contains(QStringLiteral("serversChanged"))); // selectServer notified
    QCOMPARE(list.h.controller().selectedServer().id(), QStringLiteral("sub-1"));
    QCOMPARE(list.closes.size(), 1);
    QVERIFY(list.closes.first().has_value());
    QCOMPARE(list.closes.first()->id(), QStringLiteral("sub-1"));

    tap(list.list().viewport(), list.list().rowRect(2).center());
    QCOMPARE(list.h.controller().selectedServer().id(), QStringLiteral("sub-2"));
    QCOMPARE(list.closes.last()->id(), QStringLiteral("sub-2"));
}

void ServerSelectionScreenTest::closeButtonClosesWithoutAChoice()
{
    OpenList list(threeLinks(), 1);
    list.h.core.haptics.taps.clear();
    auto *close = list.screen->findChild<GlassIconButton *>();
    QVERIFY(close);
    QCOMPARE(close->accessibleName(), QStringLiteral("Закрыть"));
    QCOMPARE(close->cursor().shape(), Qt::PointingHandCursor);
    tap(close);
    QCOMPARE(list.closes.size(), 1);
    QVERIFY(!list.closes.first().has_value());
    QCOMPARE(list.h.controller().selectedServer().id(), QStringLiteral("sub-1"));
    QVERIFY(list.h.core.haptics.taps.isEmpty());
}

void ServerSelectionScreenTest::aLongCatalogueMakesAndPaintsOnlyTheRowsInView()
{
    // 10 000 locations once made 10 000 row widgets: minutes to open, the CPU full while it stood.
    OpenList list(manyLinks(10000), 0);
    list.h.settle();
    ServerList &rows = list.list();
    QCOMPARE(rows.count(), 10000);
    QVERIFY2(list.screen->findChildren<QWidget *>().size() < 30,
             qPrintable(QString::number(list.screen->findChildren<QWidget *>().size())));
    const auto [first, last] = rows.visibleRows();
    QCOMPARE(first, 0);
    QVERIFY(last > 3 && last < 15);

    // Standing open, only the dots of the rows in view are painted again.
    QRegion dots;
    for (int i = first; i < last; ++i)
        dots += ServerRow::dotRect(rows.rowRect(i));
    PaintRecorder recorder(rows.viewport());
    list.h.clock().advance(1400ms);
    QVERIFY(!recorder.paints.isEmpty());
    for (const QRegion &painted : recorder.paints)
        QVERIFY(dots.contains(painted.boundingRect()) || (painted - dots).isEmpty());

    // The end of the list scrolls into view and holds the last entry.
    rows.setCurrentIndex(9999);
    const auto [firstNow, lastNow] = rows.visibleRows();
    QCOMPARE(lastNow, 10000);
    QVERIFY(firstNow > 9980);
    QVERIFY(rows.viewport()->rect().contains(rows.rowRect(9999)));
    QCOMPARE(rows.row(9999).name(), QStringLiteral("Place 9999"));
    tap(rows.viewport(), rows.rowRect(9999).center());
    QCOMPARE(list.h.controller().selectedServer().id(), QStringLiteral("sub-9999"));
}

void ServerSelectionScreenTest::hugeNamesAreCutBeforeAnyLayout()
{
    const QString huge = QString(7 * 1024 * 1024, QChar(0x416)); // 7 M of "Ж"
    OpenList list({{huge, QStringLiteral("vless://id@10.0.0.1:443#x")},
                   {QStringLiteral("Oslo"), QStringLiteral("vless://id@10.0.0.2:443#y")}});
    QCOMPARE(list.h.controller().servers().first().name().size(), huge.size()); // whole in the model
    const ServerRow row = list.row(0);
    QVERIFY2(row.name().size() <= 301, qPrintable(QString::number(row.name().size())));
    QVERIFY(row.spokenText().size() < 400);
    QImage frame(list.h.window.size(), QImage::Format_ARGB32_Premultiplied);
    list.h.window.render(&frame);
}

QTEST_MAIN(ServerSelectionScreenTest)
#include "server_selection_screen_test.moc"
