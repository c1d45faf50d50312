// Flags drawn from the client's own pictures: every flag the tables give has one,
// any other text is drawn as text, and the server pill and a server row show the
// flag's colours where the emoji glyph stood, with a colour emoji font on the
// system and without one (a private font configuration that lists only DejaVu).
#include "controller_harness.h"

#include "models/server_node.h"
#include "screens/server_pill.h"
#include "screens/server_row.h"
#include "widgets/flag_painter.h"
#include "widgets/flag_picture.h"
#include "widgets/typography.h"

#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QString colourEmojiFamily = u"Noto Color Emoji"_s;
// Set in the copy of this test that runs under the private font configuration.
constexpr const char *withoutEmojiFontMarker = "LUMIVA_TEST_WITHOUT_EMOJI_FONT";

// A point of the flag, in ems from the centre of the glyph's box, and its colour there.
struct Probe {
    QPointF offset;
    QRgb colour;
};

struct FlagSight {
    QString flag;
    QList<Probe> probes;
};

// Three bands: red, white, blue.
const FlagSight netherlands{u"🇳🇱"_s,
                            {{{0, -0.25}, 0xFFAE1F28}, {{0, 0}, 0xFFEEEEEE}, {{0, 0.25}, 0xFF20478B}}};
// A red disc on white.
const FlagSight japan{u"🇯🇵"_s, {{{0, 0}, 0xFFED1B2F}, {{-0.35, 0}, 0xFFEEEEEE}, {{0.35, 0}, 0xFFEEEEEE}}};

QImage transparentImage(QSize size, qreal ratio)
{
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

QImage render(QWidget &widget, qreal ratio)
{
    QImage image = transparentImage(widget.size(), ratio);
    widget.render(&image);
    return image;
}

// Empty when every probe of `sight` finds its colour in `image` around `centre`
// (logical coordinates of the glyph box's centre), else what was found instead.
QString misses(const QImage &image, QPointF centre, qreal em, const FlagSight &sight)
{
    QStringList found;
    for (const Probe &probe : sight.probes) {
        const QPointF at = (centre + probe.offset * em) * image.devicePixelRatio();
        const QColor seen = image.pixelColor(int(std::floor(at.x())), int(std::floor(at.y())));
        const QColor wanted = QColor::fromRgba(probe.colour);
        const int off =
            std::max({std::abs(seen.red() - wanted.red()), std::abs(seen.green() - wanted.green()),
                      std::abs(seen.blue() - wanted.blue()), std::abs(seen.alpha() - wanted.alpha())});
        if (off > 2)
            found << u"%1 at (%2, %3) ems: %4, not %5"_s.arg(sight.flag)
                         .arg(probe.offset.x())
                         .arg(probe.offset.y())
                         .arg(seen.name(QColor::HexArgb), wanted.name(QColor::HexArgb));
    }
    return found.join(u"; "_s);
}

// The box of the pixels that `paint` covers, in device pixels.
QRect inkOf(QSize size, qreal ratio, const std::function<void(QPainter &)> &paint)
{
    QImage image = transparentImage(size, ratio);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    paint(painter);
    painter.end();
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// The glyph boxes the two screens draw flags in (their padding and flag column),
// and the emoji font's size there.
const QRectF pillGlyphBox(16, 0, 30, ServerPill::pillHeight);
constexpr qreal pillEm = 22;
const QRectF rowGlyphBox(16, 0, 34, ServerRow::rowHeight);
constexpr qreal rowEm = 26;

} // namespace

class FlagPicturesTest : public QObject {
    Q_OBJECT
private slots:
    void everyTableFlagHasAPicture();
    void textsWithoutAPictureStayText_data();
    void textsWithoutAPictureStayText();
    void pictureCoversTheGlyph_data();
    void pictureCoversTheGlyph();
    void withColourEmojiFont();
    void withoutColourEmojiFont();

private:
    void _pillAndRowShowTheirFlags();
};

// Every flag that the location table and the code table can give, read from
// their sources as scripts/update-flag-pictures reads them, and the globe.
void FlagPicturesTest::everyTableFlagHasAPicture()
{
    QStringList flags{u"🌐"_s};
    for (const char *source : {"src/controllers/location_flags.cpp", "src/screens/code_flags.cpp"}) {
        QFile file(QStringLiteral(LUMIVA_SOURCE_DIR "/") + QLatin1String(source));
        QVERIFY2(file.open(QIODevice::ReadOnly), source);
        const QString text = QString::fromUtf8(file.readAll());
        const QRegularExpression pair(u"[\\x{1F1E6}-\\x{1F1FF}]{2}"_s);
        for (const QRegularExpressionMatch &match : pair.globalMatch(text))
            flags << match.captured();
    }
    flags.removeDuplicates();
    QCOMPARE(flags.size(), 31); // 29 countries, Russia for the whitelists, the globe

    for (const QString &flag : flags) {
        for (const qreal ratio : {1.0, 2.0}) {
            for (const qreal em : {pillEm, rowEm}) {
                const int pixels = int(em * ratio);
                const QImage picture = flagPicture(flag, pixels, ratio);
                QVERIFY2(!picture.isNull(), qPrintable(flag));
                QCOMPARE(picture.size(), QSize(pixels, pixels));
                QCOMPARE(picture.devicePixelRatio(), ratio);
            }
        }
    }
    // A size the build did not render comes scaled from a larger one.
    QCOMPARE(flagPicture(u"🇳🇱"_s, 33, 1.5).size(), QSize(33, 33));
}

void FlagPicturesTest::textsWithoutAPictureStayText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("a pair the set lacks") << u"🇧🇷"_s;
    QTest::newRow("a lone indicator") << u"🇳"_s;
    QTest::newRow("an indicator and a letter") << u"🇳L"_s;
    QTest::newRow("three indicators") << u"🇳🇱🇩"_s;
    QTest::newRow("another emoji") << u"🌍"_s;
    QTest::newRow("letters") << u"NL"_s;
}

// Drawn exactly as the screens drew every flag before.
void FlagPicturesTest::textsWithoutAPictureStayText()
{
    QFETCH(QString, text);
    QVERIFY(flagPicture(text, 26, 1.0).isNull());
    const QFont font = typography::emoji(rowEm);
    for (const qreal ratio : {1.0, 2.0}) {
        QImage asText = transparentImage(rowGlyphBox.size().toSize(), ratio);
        QImage throughFlag = asText;
        {
            QPainter painter(&asText);
            painter.setPen(Qt::white);
            painter.setFont(font);
            painter.drawText(rowGlyphBox, Qt::AlignCenter, text);
        }
        {
            QPainter painter(&throughFlag);
            painter.setPen(Qt::white);
            paintFlag(painter, rowGlyphBox, text, font);
        }
        QCOMPARE(throughFlag, asText);
    }
}

void FlagPicturesTest::pictureCoversTheGlyph_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<qreal>("em");
    QTest::addColumn<qreal>("ratio");
    for (const qreal ratio : {1.0, 2.0}) {
        QTest::addRow("pill at %g", ratio) << u"🇳🇱"_s << pillGlyphBox << pillEm << ratio;
        QTest::addRow("row at %g", ratio) << u"🇯🇵"_s << rowGlyphBox << rowEm << ratio;
        QTest::addRow("globe at %g", ratio) << u"🌐"_s << rowGlyphBox << rowEm << ratio;
    }
}

// The picture stands where the colour emoji font draws the flag, as wide and on
// the same centre, so nothing around it moved.
void FlagPicturesTest::pictureCoversTheGlyph()
{
    QFETCH(QString, flag);
    QFETCH(QRectF, box);
    QFETCH(qreal, em);
    QFETCH(qreal, ratio);
    QVERIFY2(QFontDatabase::families().contains(colourEmojiFamily), "the colour emoji font is not installed");
    const QFont font = typography::emoji(em);
    const QSize size(int(box.right()) + 16, int(box.height()));
    const QRect glyph = inkOf(size, ratio, [&](QPainter &painter) {
        painter.setFont(font);
        painter.drawText(box, Qt::AlignCenter, flag);
    });
    const QRect picture = inkOf(size, ratio, [&](QPainter &painter) { paintFlag(painter, box, flag, font); });
    const QPointF glyphCentre = QRectF(glyph).center();
    const QPointF pictureCentre = QRectF(picture).center();
    QVERIFY2(std::abs(glyphCentre.x() - pictureCentre.x()) <= 1.0 &&
                 std::abs(glyphCentre.y() - pictureCentre.y()) <= 1.0,
             qPrintable(u"glyph centre (%1, %2), picture centre (%3, %4)"_s.arg(glyphCentre.x())
                            .arg(glyphCentre.y())
                            .arg(pictureCentre.x())
                            .arg(pictureCentre.y())));
    QVERIFY2(std::abs(glyph.width() - picture.width()) <= 2 * ratio,
             qPrintable(u"glyph %1 wide, picture %2"_s.arg(glyph.width()).arg(picture.width())));
}

void FlagPicturesTest::withColourEmojiFont()
{
    QVERIFY2(QFontDatabase::families().contains(colourEmojiFamily), "the colour emoji font is not installed");
    _pillAndRowShowTheirFlags();
}

// Runs in a copy of this test whose fontconfig sees only DejaVu, as a system
// without a colour emoji font (Windows' own has no flags).
void FlagPicturesTest::withoutColourEmojiFont()
{
    if (qEnvironmentVariableIsSet(withoutEmojiFontMarker)) {
        QVERIFY2(!QFontDatabase::families().contains(colourEmojiFamily),
                 qPrintable(QFontDatabase::families().join(u", "_s)));
        _pillAndRowShowTheirFlags();
        return;
    }
    QTemporaryDir fonts;
    QVERIFY(fonts.isValid());
    QFile config(fonts.filePath(u"fonts.conf"_s));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                "<fontconfig>\n  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
                                "  <cachedir>%1</cachedir>\n</fontconfig>\n")
                     .arg(fonts.filePath(u"cache"_s))
                     .toUtf8());
    config.close();
    QProcess copy;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"FONTCONFIG_FILE"_s, config.fileName());
    environment.insert(QLatin1String(withoutEmojiFontMarker), u"1"_s);
    copy.setProcessEnvironment(environment);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(QCoreApplication::applicationFilePath(), {u"withoutColourEmojiFont"_s});
    QVERIFY(copy.waitForFinished(120000));
    const QByteArray output = copy.readAll();
    QVERIFY2(copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0, output.constData());
}

// The pill shows a location of the catalogue (NL-Amsterdam: the Netherlands), the row an
// entry with its own flag; both at pixel ratios 1 and 2.
void FlagPicturesTest::_pillAndRowShowTheirFlags()
{
    ControllerHarness core;
    core.ctrl().initWithToken(
        u"key"_s, std::nullopt, std::nullopt, std::nullopt,
        QList<ParsedLink>{{u"NL-Amsterdam"_s, u"vless://id@10.0.0.1:443#NL-Amsterdam"_s}});
    ServerPill pill(core.model(), core.clock, BackdropSource{});
    pill.resize(380, ServerPill::pillHeight);
    pill.sync();
    QCOMPARE(pill.flag(), netherlands.flag);
    const ServerNode node(u"sub-0"_s, u"0"_s, u"Tokyo"_s, QString(), ServerTier::main, Latency::measured(40),
                          u"vless://x"_s, std::nullopt, japan.flag);
    const ServerRow row{node};
    QCOMPARE(row.flag(), japan.flag);

    for (const qreal ratio : {1.0, 2.0}) {
        const QString pillMisses = misses(render(pill, ratio), pillGlyphBox.center(), pillEm, netherlands);
        QVERIFY2(pillMisses.isEmpty(), qPrintable(u"pill at %1: %2"_s.arg(ratio).arg(pillMisses)));
        QImage rowImage = transparentImage(QSize(380, ServerRow::rowHeight), ratio);
        QPainter painter(&rowImage);
        row.paint(painter, QRect(0, 0, 380, ServerRow::rowHeight));
        painter.end();
        const QString rowMisses = misses(rowImage, rowGlyphBox.center(), rowEm, japan);
        QVERIFY2(rowMisses.isEmpty(), qPrintable(u"row at %1: %2"_s.arg(ratio).arg(rowMisses)));
    }
}

QTEST_MAIN(FlagPicturesTest)
#include "flag_pictures_test.moc"
