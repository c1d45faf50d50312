#include "controllers/server_catalogue.h"
#include "controllers/vpn_controller.h"

#include "support/controller_harness.h"
#include "support/unicode_pattern.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// Builds a catalogue the way a sign-in hands the subscription's links over.
void build(VpnController &controller, const QList<ParsedLink> &links)
{
    controller.initWithToken(QStringLiteral("key"), std::nullopt, std::nullopt, std::nullopt, links);
}

namespace {

ParsedLink vless(const QString &remark, int port = 443)
{
    return {remark, u"vless://0b3e4c6a@edge.example:%1?security=reality#"_s.arg(port) + remark};
}

// "scheme://tag#remark", with the remark already decoded.
ParsedLink linkLine(const QString &line) { return {line.section(u'#', 1), line}; }

QStringList ids(const QList<ServerNode> &servers)
{
    QStringList result;
    for (const ServerNode &server : servers)
        result << server.id();
    return result;
}

} // namespace

class CatalogueTest : public QObject {
    Q_OBJECT

    // The last entry built from these links, or none when the placeholder stayed.
    static std::optional<ServerNode> lastEntryFor(const QList<ParsedLink> &links)
    {
        ControllerHarness h;
        build(h.ctrl(), links);
        const QList<ServerNode> servers = h.ctrl().servers();
        if (servers.first().id() == ServerNode::placeholder().id())
            return std::nullopt;
        return servers.last();
    }

private slots:
    // Trimming, folding and the patterns must agree on what white space is.
    void whiteSpaceIsOneSetEverywhere()
    {
        const QRegularExpression space = unicodePattern(u"^"_s + whiteSpaceClass() + u"$"_s);
        for (char32_t codePoint = 0; codePoint <= 0x10FFFF; ++codePoint) {
            if (QChar::isSurrogate(codePoint))
                continue;
            const QString text = QString::fromUcs4(&codePoint, 1);
            if (space.match(text).hasMatch() != QChar::isSpace(codePoint))
                QFAIL(qPrintable(u"U+%1"_s.arg(uint(codePoint), 4, 16, QLatin1Char('0'))));
        }
    }

    void normalizedRemark_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalized");
        QTest::addRow("two blanks") << u"Berlin  Max"_s << u"berlin max"_s;
        QTest::addRow("Unicode spaces at the ends and inside")
            << u"\u00A0\t Amsterdam\u2003\u202F(Speed)\n\u3000"_s << u"amsterdam (speed)"_s;
        QTest::addRow("Cyrillic capitals") << u"ФРАНКФУРТ Бункер"_s << u"франкфурт бункер"_s;
        QTest::addRow("U+180E is not white space") << u"a\u180Eb"_s << u"a\u180Eb"_s;
        QTest::addRow("blank only") << u" \u00A0 "_s << QString();
    }
    void normalizedRemark()
    {
        QFETCH(QString, text);
        QFETCH(QString, normalized);
        QCOMPARE(ServerCatalogue::normalizeRemark(text), normalized);
    }

    void remarkCore_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("core");
        QTest::addRow("closing group") << u"amsterdam (speed)"_s << u"amsterdam"_s;
        QTest::addRow("every group") << u"a (x) b\u00A0(y)"_s << u"a b"_s;
        QTest::addRow("only a group") << u"(pro)"_s << QString();
        QTest::addRow("nested brackets") << u"a (x (y)) b"_s << u"a) b"_s;
        QTest::addRow("unclosed group") << u"riga (x"_s << u"riga (x"_s;
    }
    void remarkCore()
    {
        QFETCH(QString, text);
        QFETCH(QString, core);
        QCOMPARE(ServerCatalogue::remarkCore(text), core);
    }

    void tier_data()
    {
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("tier");
        QTest::addRow("bunker") << u"Amsterdam (Bunker)"_s << u"ПРИВАТНЫЙ"_s;
        QTest::addRow("бункер") << u"Рига БУНКЕР"_s << u"ПРИВАТНЫЙ"_s;
        QTest::addRow("speed") << u"Oslo SPEED"_s << u"ОСНОВНОЙ"_s;
        QTest::addRow("спид") << u"Осло Спид Макс"_s << u"ОСНОВНОЙ"_s;
        QTest::addRow("белые списки") << u"Белые Списки"_s << u"ПРО"_s;
        QTest::addRow("whitelist") << u"WhiteList 2"_s << u"ПРО"_s;
        QTest::addRow("max") << u"Berlin  Max"_s << u"МАКС"_s;
        QTest::addRow("макс") << u"Берлин МАКС"_s << u"МАКС"_s;
        QTest::addRow("max inside a word") << u"Maxima"_s << u"МАКС"_s;
        QTest::addRow("bunker before speed") << u"Bunker Speed"_s << u"ПРИВАТНЫЙ"_s;
        QTest::addRow("whitelist before max") << u"Whitelist Max"_s << u"ПРО"_s;
        QTest::addRow("nothing") << u"Amsterdam"_s << u"ОСНОВНОЙ"_s;
        QTest::addRow("whitelist with two blanks") << u"белые  списки"_s << u"ОСНОВНОЙ"_s;
    }
    void tier()
    {
        QFETCH(QString, remark);
        QFETCH(QString, tier);
        QCOMPARE(storedName(ServerCatalogue::tierFromRemark(remark)), tier);
    }

    // The Russian names are what engine.json and --check-key carry: each reads back as
    // its tier, and only when written exactly so.
    void storedTierNames()
    {
        QSet<QString> names;
        for (ServerTier tier : allServerTiers) {
            names << storedName(tier);
            QCOMPARE(tierFromStoredName(storedName(tier)), std::optional(tier));
        }
        QCOMPARE(names, (QSet<QString>{u"ОСНОВНОЙ"_s, u"ПРИВАТНЫЙ"_s, u"ПРО"_s, u"ХОЛОДНЫЙ"_s, u"МАКС"_s}));
        for (const QString &other : {u"основной"_s, u"ОСНОВНОЙ "_s, u"Main"_s, QString()})
            QCOMPARE(tierFromStoredName(other), std::nullopt);
    }

    void displayName_data()
    {
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("name");
        QTest::addRow("closing group") << u"Amsterdam (Bunker)"_s << u"Amsterdam"_s;
        QTest::addRow("only a group") << u"(Pro)"_s << u"(Pro)"_s;
        QTest::addRow("group inside") << u"A (x) B"_s << u"A (x) B"_s;
        QTest::addRow("two groups") << u"A (x) (y)"_s << u"A (x)"_s;
        QTest::addRow("white space after the group") << u"Oslo\u00A0(Speed)\u2003 "_s << u"Oslo"_s;
        QTest::addRow("blanks kept elsewhere") << u"  Riga  Max "_s << u"Riga  Max"_s;
        QTest::addRow("only a group with blanks") << u" (Pro) "_s << u" (Pro) "_s;
    }
    void displayName()
    {
        QFETCH(QString, remark);
        QFETCH(QString, name);
        const std::optional<ServerNode> entry = lastEntryFor({vless(remark)});
        QVERIFY(entry);
        QCOMPARE(entry->name(), name);
        QCOMPARE(entry->title(), name);
    }

    void awgPairing_data()
    {
        QTest::addColumn<QStringList>("others"); // subscription lines before the VLESS link
        QTest::addColumn<QString>("remark");     // of the VLESS link
        QTest::addColumn<QString>("paired");     // empty: none
        QTest::addRow("by core") << QStringList{u"awg://a#amsterdam (speed)"_s} << u"Amsterdam (Bunker)"_s
                                 << u"awg://a#amsterdam (speed)"_s;
        QTest::addRow("exact before core")
            << QStringList{u"awg://s#Amsterdam (Speed)"_s, u"awg://b#AMSTERDAM\u00A0 (bunker)"_s}
            << u"Amsterdam (Bunker)"_s << u"awg://b#AMSTERDAM\u00A0 (bunker)"_s;
        QTest::addRow("first core in order")
            << QStringList{u"awg://x#Oslo"_s, u"awg://1#Riga (one)"_s, u"awg://2#Riga (two)"_s}
            << u"Riga (Bunker)"_s << u"awg://1#Riga (one)"_s;
        QTest::addRow("core before containment")
            << QStringList{u"awg://c#Frank"_s, u"awg://f#Frankfurt (Speed)"_s} << u"Frankfurt (Bunker)"_s
            << u"awg://f#Frankfurt (Speed)"_s;
        QTest::addRow("containment") << QStringList{u"awg://f#Frankfurt"_s} << u"Frankfurt 2"_s
                                     << u"awg://f#Frankfurt"_s;
        QTest::addRow("containment the other way")
            << QStringList{u"awg://r#Riga Central"_s} << u"Riga"_s << u"awg://r#Riga Central"_s;
        QTest::addRow("first containment in order") << QStringList{u"awg://1#Paris"_s, u"awg://2#Frankfurt"_s}
                                                    << u"Frankfurt Paris"_s << u"awg://1#Paris"_s;
        QTest::addRow("same name twice: the later link")
            << QStringList{u"awg://1#Oslo"_s, u"awg://2#oslo "_s} << u"Oslo"_s << u"awg://2#oslo "_s;
        QTest::addRow("same name twice keeps its first place")
            << QStringList{u"awg://1#A"_s, u"awg://2#B"_s, u"awg://3# a"_s} << u"A B"_s << u"awg://3# a"_s;
        QTest::addRow("two blanks fold")
            << QStringList{u"awg://m#berlin max"_s} << u"Berlin  Max"_s << u"awg://m#berlin max"_s;
        QTest::addRow("wireguard") << QStringList{u"wireguard://w#Oslo"_s} << u"Oslo"_s
                                   << u"wireguard://w#Oslo"_s;
        QTest::addRow("amnezia") << QStringList{u"amnezia://m#Oslo"_s} << u"Oslo"_s << u"amnezia://m#Oslo"_s;
        QTest::addRow("hysteria2 never pairs")
            << QStringList{u"hysteria2://h#Oslo"_s} << u"Oslo"_s << QString();
        QTest::addRow("scheme in capitals") << QStringList{u"AWG://x#Oslo"_s} << u"Oslo"_s << QString();
        QTest::addRow("no match") << QStringList{u"awg://b#Berlin"_s} << u"Oslo"_s << QString();
        QTest::addRow("blank AWG name contains nothing")
            << QStringList{u"awg://blank# "_s} << u"Oslo"_s << QString();
        QTest::addRow("blank VLESS name is in nothing")
            << QStringList{u"awg://o#Oslo"_s} << u"\u00A0"_s << QString();
        QTest::addRow("blank names pair with each other")
            << QStringList{u"awg://o#Oslo"_s, u"awg://blank#\t"_s} << u" "_s << u"awg://blank#\t"_s;
    }
    void awgPairing()
    {
        QFETCH(QStringList, others);
        QFETCH(QString, remark);
        QFETCH(QString, paired);
        QList<ParsedLink> links;
        for (const QString &line : others)
            links << linkLine(line);
        links << vless(remark);
        const std::optional<ServerNode> entry = lastEntryFor(links);
        QVERIFY(entry);
        QCOMPARE(entry->awgLink(), paired.isEmpty() ? std::nullopt : std::optional(paired));
    }

    void entriesFollowTheNamedVlessLinks()
    {
        QList<ParsedLink> links{{u"Oslo"_s, u"hysteria2://h@oslo.example:443#Oslo"_s},
                                {u"Oslo"_s, u"awg://b64#Oslo"_s}};
        QList<ParsedLink> named;
        for (int i = 0; i <= 100; ++i) {
            named << vless(i % 2 ? u"Bunker (%1)"_s.arg(i) : u"🇯🇵 Tokyo Max"_s, 1000 + i);
            links << named.last() << ParsedLink{QString(), u"vless://unnamed@x.example:443"_s};
        }
        ControllerHarness h;
        build(h.ctrl(), links);

        const QList<ServerNode> servers = h.ctrl().servers();
        QCOMPARE(servers.size(), 101);
        const QList<std::pair<int, QString>> codes{{0, u"00"_s},  {1, u"01"_s},  {2, u"02"_s},   {9, u"09"_s},
                                                   {10, u"10"_s}, {11, u"11"_s}, {100, u"100"_s}};
        for (const auto &[position, code] : codes) {
            const ServerNode &server = servers[position];
            QCOMPARE(server.id(), u"sub-%1"_s.arg(position));
            QCOMPARE(server.code(), code);
            QCOMPARE(server.country(), QString());
            QCOMPARE(server.vlessLink(), named[position].link);
        }
        // No number and no grade until a probe answers: the list shows "—" for each.
        for (const ServerNode &server : servers)
            QCOMPARE(latencyText(server.latency()), u"—"_s);
        QCOMPARE(latencyText(ServerNode::placeholder().latency()), u"—"_s);
        QCOMPARE(servers[0].name(), u"🇯🇵 Tokyo Max"_s);
        QCOMPARE(servers[0].tier(), ServerTier::max);
        QCOMPARE(servers[0].flag(), u"🇯🇵"_s);
        QCOMPARE(servers[0].awgLink(), std::nullopt);
        QCOMPARE(servers[1].name(), u"Bunker"_s);
        QCOMPARE(servers[1].tier(), ServerTier::privateTier);
        QCOMPARE(servers[1].flag(), u"🌐"_s);
    }

    void sameRemarkTwiceGivesTwoEntries()
    {
        ControllerHarness h;
        build(h.ctrl(), {vless(u"Oslo"_s, 1), vless(u"Oslo"_s, 2)});
        const QList<ServerNode> servers = h.ctrl().servers();
        QCOMPARE(ids(servers), (QStringList{u"sub-0"_s, u"sub-1"_s}));
        QCOMPARE(servers[0].name(), servers[1].name());
        QCOMPARE(servers[0].flag(), u"🇳🇴"_s);
    }

    void rebuildSelectsTheFirstEntryAndNotifiesOnce()
    {
        ControllerHarness h;
        const QList<ParsedLink> links{vless(u"Oslo"_s), vless(u"Riga"_s), vless(u"Paris"_s)};
        build(h.ctrl(), links);
        h.ctrl().selectServer(h.ctrl().servers()[2]);
        QCOMPARE(h.ctrl().selectedServer().id(), u"sub-2"_s);

        h.notifications.clear();
        build(h.ctrl(), links);
        QCOMPARE(h.notifications.count(QStringLiteral("serversChanged")), 1);
        QCOMPARE(h.ctrl().selectedServer().id(), u"sub-0"_s);
        QCOMPARE(h.ctrl().selectedServer().name(), u"Oslo"_s);
    }

    void noNamedVlessLinkKeepsTheCatalogue()
    {
        const QList<ParsedLink> withoutVless{{u"Oslo"_s, u"awg://b64#Oslo"_s},
                                             {u"Riga"_s, u"hysteria2://h@riga.example:443#Riga"_s},
                                             {u"Rome"_s, u"VLESS://id@rome.example:443#Rome"_s}};
        ControllerHarness h;
        h.ctrl().initWithToken(u"key"_s, std::nullopt, u"awg://b64#Oslo"_s, std::nullopt, withoutVless);
        QCOMPARE(ids(h.ctrl().servers()), QStringList{ServerNode::placeholder().id()});
        QCOMPARE(h.ctrl().selectedServer().id(), ServerNode::placeholder().id());
        QVERIFY(h.notifications.isEmpty());

        build(h.ctrl(), {vless(u"Oslo"_s), vless(u"Riga"_s), vless(u"Paris"_s)});
        h.ctrl().selectServer(h.ctrl().servers()[2]);
        h.notifications.clear();
        build(h.ctrl(), withoutVless);
        QCOMPARE(ids(h.ctrl().servers()), (QStringList{u"sub-0"_s, u"sub-1"_s, u"sub-2"_s}));
        QCOMPARE(h.ctrl().selectedServer().id(), u"sub-2"_s);
        QVERIFY(h.notifications.isEmpty());
    }

    void backgroundFetchAdoptsTheCatalogue()
    {
        const ParsedLink bunker = vless(u"Oslo (Bunker)"_s);
        ControllerHarness h;
        h.subscription.status = SubStatus::active;
        h.subscription.message.reset();
        h.subscription.vlessLink = bunker.link;
        h.subscription.links = {bunker, linkLine(u"awg://o#oslo (speed)"_s)};
        h.holdFetches = true;

        h.ctrl().initWithToken(u"key"_s);
        VirtualClock::settle();
        QVERIFY(h.notifications.isEmpty());
        h.fetchGate.resumeAll(true);
        VirtualClock::settle();

        QCOMPARE(h.notifications.count(QStringLiteral("serversChanged")), 1);
        QCOMPARE(h.ctrl().vlessLink(), bunker.link);
        const ServerNode &chosen = h.ctrl().selectedServer();
        QCOMPARE(chosen.id(), u"sub-0"_s);
        QCOMPARE(chosen.name(), u"Oslo"_s);
        QCOMPARE(chosen.awgLink(), u"awg://o#oslo (speed)"_s);
    }
};

QTEST_GUILESS_MAIN(CatalogueTest)
#include "catalogue_test.moc"
