#include "controllers/location_flags.h"

#include <QRegularExpression>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

struct CountryCase {
    const char *flag;
    const char *prefix; // nullptr: no prefix for this country
    QStringList english;
    QStringList russian;
};

// The countries as the operators name them, in the order they are tested.
const QList<CountryCase> &countries()
{
    static const QList<CountryCase> table = {
        {"🇳🇱", "nl", {"netherlands", "amsterdam", "holland"}, {"нидерланд", "голланд"}},
        {"🇩🇪", "de", {"germany", "frankfurt", "berlin"}, {"германи", "франкфурт", "берлин"}},
        {"🇨🇭", "ch", {"switzerland", "zurich", "swiss"}, {"швейцари", "цюрих"}},
        {"🇸🇪", "se", {"sweden", "stockholm"}, {"швеци", "стокгольм"}},
        {"🇳🇴", "no", {"norway", "oslo"}, {"норвег", "осло"}},
        {"🇫🇮", "fi", {"finland", "helsinki"}, {"финлянд", "хельсинк"}},
        {"🇩🇰", "dk", {"denmark", "copenhagen"}, {"дании", "дания", "копенгаген"}},
        {"🇫🇷", "fr", {"france", "paris"}, {"франци", "париж"}},
        {"🇬🇧", "gb", {"london", "united kingdom", "uk "}, {"британи", "лондон", "великобритан"}},
        {"🇵🇱", "pl", {"poland", "warsaw"}, {"польш", "варшав"}},
        {"🇱🇻", "lv", {"latvia", "riga"}, {"латви", "рига"}},
        {"🇱🇹", "lt", {"lithuania", "vilnius"}, {"литв", "вильнюс"}},
        {"🇪🇪", "ee", {"estonia", "tallinn"}, {"эстони", "таллин"}},
        {"🇨🇿", "cz", {"czech", "prague"}, {"чехи", "прага"}},
        {"🇦🇹", "at", {"austria", "vienna"}, {"австри", "вена"}},
        {"🇭🇺", "hu", {"hungary", "budapest"}, {"венгри", "будапешт"}},
        {"🇲🇩", nullptr, {"moldova", "chisinau"}, {"молдов", "кишинев"}},
        {"🇷🇴", "ro", {"romania", "bucharest"}, {"румыни", "бухарест"}},
        {"🇧🇬", "bg", {"bulgaria", "sofia"}, {"болгари", "софи"}},
        {"🇷🇸", "rs", {"serbia", "belgrade"}, {"серби", "белград"}},
        {"🇰🇿", "kz", {"kazakhstan", "almaty", "astana"}, {"казахстан", "алматы", "астана"}},
        {"🇦🇲", "am", {"armenia", "yerevan"}, {"армени", "ереван"}},
        {"🇬🇪", "ge", {"georgia", "tbilisi"}, {"грузи", "тбилис"}},
        {"🇹🇷", "tr", {"turkey", "istanbul", "ankara"}, {"турци", "стамбул", "анкара"}},
        {"🇯🇵", "jp", {"japan", "tokyo"}, {"японии", "япония", "токио"}},
        {"🇸🇬", "sg", {"singapore"}, {"сингапур"}},
        {"🇦🇺", "au", {"australia", "sydney"}, {"австрали", "сидней"}},
        {"🇨🇦", "ca", {"canada", "toronto", "vancouver"}, {"канад", "торонто", "ванкувер"}},
        {"🇺🇸", "us", {"new york", "united states", "usa"}, {"нью-йорк", "нью йорк", "сша", "us "}},
    };
    return table;
}

} // namespace

class LocationFlagsTest : public QObject {
    Q_OBJECT
private slots:
    // Every prefix with each separator, every keyword of both languages, written in
    // capitals inside a longer name, so lower-casing and substring search both count.
    void everyCountryOfTheTable_data()
    {
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("flag");
        for (const CountryCase &country : countries()) {
            const QString flag = QString::fromUtf8(country.flag);
            if (country.prefix) {
                const QString prefix = QString::fromLatin1(country.prefix).toUpper();
                for (const QString &separator : {u"-"_s, u"_"_s, u" "_s, u"\t"_s, u"\u00A0"_s, u"\u2003"_s}) {
                    const QString remark = prefix + separator + QStringLiteral("Node 7");
                    QTest::addRow("prefix %s", qPrintable(remark)) << remark << flag;
                }
            }
            for (const QStringList &keywords : {country.english, country.russian}) {
                for (const QString &keyword : keywords) {
                    const QString remark =
                        QStringLiteral("Point ") + keyword.toUpper() + QStringLiteral("x 2");
                    QTest::addRow("keyword %s", qPrintable(keyword)) << remark << flag;
                }
            }
        }
        QTest::addRow("whitelist, Russian") << u"Белые СПИСКИ 1"_s << u"🇷🇺"_s;
        QTest::addRow("whitelist, English") << u"WhiteList"_s << u"🇷🇺"_s;
        QTest::addRow("nothing known") << u"Mars Base"_s << u"🌐"_s;
        QTest::addRow("empty") << QString() << u"🌐"_s;
    }
    void everyCountryOfTheTable()
    {
        QFETCH(QString, remark);
        QFETCH(QString, flag);
        QCOMPARE(locationFlag(remark), flag);
    }

    void orderOfTheTests_data()
    {
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("flag");
        // Leading flags.
        QTest::addRow("flag wins over everything") << u"🇯🇵 Berlin Amsterdam"_s << u"🇯🇵"_s;
        QTest::addRow("flag after blanks") << u" \t\u00A0\u2003🇯🇵Berlin"_s << u"🇯🇵"_s;
        QTest::addRow("flag alone") << u"🇨🇭"_s << u"🇨🇭"_s;
        QTest::addRow("lone indicator then a letter") << u"🇯x Berlin"_s << u"🇩🇪"_s;
        QTest::addRow("indicators split by a blank") << u"🇯 🇵 Berlin"_s << u"🇩🇪"_s;
        QTest::addRow("lone indicator at the end") << u"🇯"_s << u"🌐"_s;
        QTest::addRow("other emoji in front") << u"🌍 Berlin"_s << u"🇩🇪"_s;
        QTest::addRow("flag not in front") << u"Berlin 🇯🇵"_s << u"🇩🇪"_s;
        // Country prefixes.
        QTest::addRow("NL-Amsterdam") << u"NL-Amsterdam"_s << u"🇳🇱"_s;
        QTest::addRow("nl amsterdam") << u"nl amsterdam"_s << u"🇳🇱"_s;
        QTest::addRow("prefix beats a keyword") << u"DE Amsterdam"_s << u"🇩🇪"_s;
        QTest::addRow("NL1 is no prefix") << u"NL1"_s << u"🌐"_s;
        QTest::addRow("prefix then a letter") << u"Deutsche Bahn"_s << u"🌐"_s;
        QTest::addRow("prefix at the end") << u"NL"_s << u"🌐"_s;
        QTest::addRow("blank before the prefix") << u" de-Paris"_s << u"🇫🇷"_s;
        QTest::addRow("prefix then U+180E, no white space") << u"de\u180Ex"_s << u"🌐"_s;
        QTest::addRow("prefix then a line break") << u"se\nx"_s << u"🇸🇪"_s;
        // Keywords: pass 2 before pass 3, then rows top to bottom.
        QTest::addRow("English beats Russian of an earlier row") << u"Oslo Германия"_s << u"🇳🇴"_s;
        QTest::addRow("English beats Russian of a later row") << u"Стокгольм Berlin"_s << u"🇩🇪"_s;
        QTest::addRow("earlier row wins, English") << u"Paris Amsterdam"_s << u"🇳🇱"_s;
        QTest::addRow("earlier row wins, Russian") << u"Париж Нидерланды"_s << u"🇳🇱"_s;
        QTest::addRow("capitals, English") << u"FRANKFURT"_s << u"🇩🇪"_s;
        QTest::addRow("capitals, Russian") << u"ФРАНКФУРТ"_s << u"🇩🇪"_s;
        QTest::addRow("usa inside a word") << u"Jerusalem"_s << u"🇺🇸"_s;
        QTest::addRow("ending in uk") << u"Server uk"_s << u"🌐"_s;
        QTest::addRow("ending in us") << u"Server us"_s << u"🌐"_s;
        QTest::addRow("uk with a no-break space") << u"Server uk\u00A0x"_s << u"🌐"_s;
        QTest::addRow("country before whitelist") << u"Белые списки Рига"_s << u"🇱🇻"_s;
    }
    void orderOfTheTests()
    {
        QFETCH(QString, remark);
        QFETCH(QString, flag);
        QCOMPARE(locationFlag(remark), flag);
    }
};

QTEST_GUILESS_MAIN(LocationFlagsTest)
#include "location_flags_test.moc"
