/*
 * Checks that locationFlag() turns a server's remark into the expected flag emoji, with two
 * data-driven tests that share no state. Qt Test calls each _data function first, then runs the
 * slot it is named after once per row, which fetches the remark and the flag and compares.
 * Together the rows pin an order of precedence: a flag in front, a two-letter country prefix
 * followed by a separator, English place names, Russian stems, the whitelist words, and the globe
 * when nothing matches. A change to that order or to a match rule fails in the row that names it.
 */
#include "controllers/location_flags.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class LocationFlagsTest : public QObject {
    Q_OBJECT
private slots:
    // A few names as operators write them, for each way a name finds its flag.
    void eachPass_data()
    {
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("flag");
        // A flag in front.
        QTest::addRow("flag wins over everything") << u"🇯🇵 Berlin Amsterdam"_s << u"🇯🇵"_s;
        QTest::addRow("flag alone") << u"🇨🇭"_s << u"🇨🇭"_s;
        // Country prefixes, with each kind of separator.
        QTest::addRow("NL-Amsterdam") << u"NL-Amsterdam"_s << u"🇳🇱"_s;
        QTest::addRow("nl amsterdam") << u"nl amsterdam"_s << u"🇳🇱"_s;
        QTest::addRow("underscore") << u"CA_Node 7"_s << u"🇨🇦"_s;
        QTest::addRow("tab") << u"SE\tNode 7"_s << u"🇸🇪"_s;
        QTest::addRow("line break") << u"se\nx"_s << u"🇸🇪"_s;
        QTest::addRow("no-break space") << u"US\u00A0Node 7"_s << u"🇺🇸"_s;
        QTest::addRow("em space") << u"gb\u2003Node 7"_s << u"🇬🇧"_s;
        // The separator is there, so it is the two letters that fail to match, and the remark
        // falls through every test to the globe.
        QTest::addRow("Moldova has no prefix") << u"MD-1"_s << u"🌐"_s;
        // English place names, anywhere in the name.
        QTest::addRow("Frankfurt") << u"Point FRANKFURTx 2"_s << u"🇩🇪"_s;
        QTest::addRow("two words") << u"New York 3"_s << u"🇺🇸"_s;
        QTest::addRow("united kingdom") << u"United Kingdom"_s << u"🇬🇧"_s;
        QTest::addRow("last row") << u"USA East"_s << u"🇺🇸"_s;
        // Russian stems.
        QTest::addRow("Франкфурт") << u"Франкфурт"_s << u"🇩🇪"_s;
        QTest::addRow("stem of an inflected name") << u"Великобритания 2"_s << u"🇬🇧"_s;
        QTest::addRow("Нью-Йорк") << u"Нью-Йорк"_s << u"🇺🇸"_s;
        QTest::addRow("Нью Йорк") << u"Нью Йорк"_s << u"🇺🇸"_s;
        QTest::addRow("США") << u"США 1"_s << u"🇺🇸"_s;
        // The whitelist servers, then the globe.
        QTest::addRow("whitelist, Russian") << u"Белые СПИСКИ 1"_s << u"🇷🇺"_s;
        QTest::addRow("whitelist, English") << u"WhiteList"_s << u"🇷🇺"_s;
        QTest::addRow("nothing known") << u"Mars Base"_s << u"🌐"_s;
        QTest::addRow("empty") << QString() << u"🌐"_s;
    }
    void eachPass()
    {
        QFETCH(QString, remark);
        QFETCH(QString, flag);
        QCOMPARE(locationFlag(remark), flag);
    }

    // Which test decides when several could, and the edges of each.
    void orderAndEdges_data()
    {
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("flag");
        // Leading flags.
        QTest::addRow("flag after blanks") << u" \t\u00A0\u2003🇯🇵Berlin"_s << u"🇯🇵"_s;
        // A flag takes two regional indicators side by side. One followed by "x" is no flag, so
        // the search goes on and Berlin decides.
        QTest::addRow("lone indicator then a letter") << u"🇯x Berlin"_s << u"🇩🇪"_s;
        QTest::addRow("indicators split by a blank") << u"🇯 🇵 Berlin"_s << u"🇩🇪"_s;
        QTest::addRow("lone indicator at the end") << u"🇯"_s << u"🌐"_s;
        QTest::addRow("other emoji in front") << u"🌍 Berlin"_s << u"🇩🇪"_s;
        QTest::addRow("flag not in front") << u"Berlin 🇯🇵"_s << u"🇩🇪"_s;
        // Country prefixes.
        QTest::addRow("prefix beats a keyword") << u"DE Amsterdam"_s << u"🇩🇪"_s;
        QTest::addRow("NL1 is no prefix") << u"NL1"_s << u"🌐"_s;
        QTest::addRow("prefix then a letter") << u"Deutsche Bahn"_s << u"🌐"_s;
        QTest::addRow("prefix at the end") << u"NL"_s << u"🌐"_s;
        // Leading blanks are skipped before a flag but not before a prefix: with "de" passed over,
        // Paris gives the French flag.
        QTest::addRow("blank before the prefix") << u" de-Paris"_s << u"🇫🇷"_s;
        QTest::addRow("prefix then U+180E, no white space") << u"de\u180Ex"_s << u"🌐"_s;
        // Keywords: pass 2 before pass 3, then rows top to bottom.
        QTest::addRow("English beats Russian of an earlier row") << u"Oslo Германия"_s << u"🇳🇴"_s;
        // Together with the row above, this shows that the pass counts before the table row: the
        // English word wins wherever the Russian one stands in the table.
        QTest::addRow("English beats Russian of a later row") << u"Стокгольм Berlin"_s << u"🇩🇪"_s;
        QTest::addRow("earlier row wins, English") << u"Paris Amsterdam"_s << u"🇳🇱"_s;
        QTest::addRow("earlier row wins, Russian") << u"Париж Нидерланды"_s << u"🇳🇱"_s;
        QTest::addRow("capitals, Russian") << u"ФРАНКФУРТ"_s << u"🇩🇪"_s;
        // The match is on any part of the word: "Jerusalem" holds "usa".
        QTest::addRow("usa inside a word") << u"Jerusalem"_s << u"🇺🇸"_s;
        // "uk " and "us " end in a blank; "us " is a keyword of the Russian pass.
        QTest::addRow("uk and a blank") << u"Node uk 2"_s << u"🇬🇧"_s;
        QTest::addRow("ending in uk") << u"Server uk"_s << u"🌐"_s;
        QTest::addRow("ending in us") << u"Server us"_s << u"🌐"_s;
        // The keyword ends in an ordinary space, so U+00A0 does not complete it, although the same
        // character does separate a country prefix.
        QTest::addRow("uk with a no-break space") << u"Server uk\u00A0x"_s << u"🌐"_s;
        QTest::addRow("us and a blank inside a word") << u"Campus 2"_s << u"🇺🇸"_s;
        // "campus 1" holds "us ". Were that keyword part of the English pass, it would beat Рига
        // here.
        QTest::addRow("us loses to an earlier Russian row") << u"Рига campus 1"_s << u"🇱🇻"_s;
        QTest::addRow("country before whitelist") << u"Белые списки Рига"_s << u"🇱🇻"_s;
    }
    void orderAndEdges()
    {
        QFETCH(QString, remark);
        QFETCH(QString, flag);
        QCOMPARE(locationFlag(remark), flag);
    }
};

QTEST_GUILESS_MAIN(LocationFlagsTest)
#include "location_flags_test.moc"
