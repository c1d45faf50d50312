// Pixel probes on the orb, logo and backdrop painters (and the tray's picture). Each probe renders the
// scene at 8× around one logical point into a single 16-bit pixel, so a probe
// reads the colour the geometry predicts at that point, free of edge smoothing.
#include "app/tray_picture.h"
#include "support/virtual_clock.h"
#include "widgets/aurora_painter.h"
#include "widgets/brand_logo.h"
#include "widgets/layer_cache.h"
#include "widgets/logo_painter.h"
#include "widgets/orb_painter.h"

#include <QPainter>
#include <QtTest>
#include <cmath>
#include <functional>

namespace {

using Scene = std::function<void(QPainter &)>;

// A premultiplied colour with channels 0..1.
struct Pixel {
    double r = 0, g = 0, b = 0, a = 0;
};

Pixel probe(const Scene &scene, QPointF at)
{
    QImage pixel(1, 1, QImage::Format_RGBA64_Premultiplied);
    pixel.fill(Qt::transparent);
    QPainter painter(&pixel);
    painter.translate(0.5, 0.5);
    painter.scale(8, 8);
    painter.translate(-at);
    scene(painter);
    painter.end();
    const QRgba64 raw = reinterpret_cast<const QRgba64 *>(pixel.constScanLine(0))[0];
    return {raw.red() / 65535.0, raw.green() / 65535.0, raw.blue() / 65535.0, raw.alpha() / 65535.0};
}

// What `colour` at `opacity` drawn over `below` gives.
Pixel over(QRgb colour, double opacity, const Pixel &below)
{
    return {qRed(colour) / 255.0 * opacity + below.r * (1 - opacity),
            qGreen(colour) / 255.0 * opacity + below.g * (1 - opacity),
            qBlue(colour) / 255.0 * opacity + below.b * (1 - opacity), opacity + below.a * (1 - opacity)};
}

bool near(const Pixel &actual, const Pixel &expected, double levels)
{
    const double tolerance = levels / 255.0;
    return std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
           std::abs(actual.b - expected.b) <= tolerance && std::abs(actual.a - expected.a) <= tolerance;
}

QByteArray describe(const Pixel &p)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(p.r * 255, 0, 'f', 1)
        .arg(p.g * 255, 0, 'f', 1)
        .arg(p.b * 255, 0, 'f', 1)
        .arg(p.a * 255, 0, 'f', 1)
        .toUtf8();
}

#define EXPECT_PIXEL(actual, expected, levels)                                                               \
    QVERIFY2(near(actual, expected, levels),                                                                 \
             QByteArray("got ") + describe(actual) + " expected " + describe(expected))

// The orb as the widget lays it out: R = 140 around (204, 204).
const QRectF square(64, 64, 280, 280);
const QPointF C = square.center();
const double R = 140;
// The shield's width and height.
const double shieldS = 0.52 * R;
const double shieldH = 1.18 * shieldS;
// Inside the inner glow, beyond the glass highlights and left of the shield.
const QPointF clearOfGlass = C + QPointF(-0.3 * R, 0.4 * R);

Scene orbScene(OrbPainter orb)
{
    return [orb](QPainter &painter) { orb.paint(painter, square); };
}

// The bare glass body where no other layer adds anything visible: the disconnected orb's.
Pixel bareBodyAt(EngineType engine, QPointF at)
{
    return probe(orbScene({.status = VpnStatus::disconnected, .engine = engine}), at);
}

// The outer rim at the bottom of the body, where the glass highlights are faint:
// what the rim gives over what lies just inside it.
void expectRim(const Scene &scene)
{
    const Pixel onRim = probe(scene, C + QPointF(0, R - 0.25));
    const Pixel inside = probe(scene, C + QPointF(0, R - 1.4));
    EXPECT_PIXEL(onRim, over(0xFFBF5AF2, 0x2E / 255.0, inside), 1.5);
}

// Alpha along the ray to the right of the orb, from R + 5 to R + 64, and the
// radii where it stands clearly above its neighbours 2 px away: the rings.
QList<double> ringsOnRay(const Scene &scene)
{
    const double step = 0.25;
    QList<double> alpha;
    for (double r = R + 3; r <= R + 66; r += step)
        alpha.append(probe(scene, C + QPointF(r, 0)).a);
    const int gap = int(2 / step);
    QList<double> rings;
    int runStart = -1;
    for (int i = gap; i + gap < alpha.size(); ++i) {
        const bool raised = alpha[i] - std::min(alpha[i - gap], alpha[i + gap]) > 0.01;
        if (raised && runStart < 0)
            runStart = i;
        if (!raised && runStart >= 0) {
            rings.append(R + 3 + step * (runStart + i - 1) / 2.0);
            runStart = -1;
        }
    }
    return rings;
}

QPointF onCircle(double radius, double degreesClockwiseFromTop)
{
    const double angle = qDegreesToRadians(degreesClockwiseFromTop);
    return C + QPointF(radius * std::sin(angle), -radius * std::cos(angle));
}

// The aurora in the window's size.
const QRectF window(0, 0, 420, 780);
const QPointF auroraCentre(210, 0.42 * 780);

Scene auroraScene(AuroraPainter aurora)
{
    return [aurora](QPainter &painter) { aurora.paint(painter, window); };
}

// The aurora draws its glows at opacities in whole 255ths, each off by half a
// level at most.
const double glowRounding = 0.5 / 255.0;

// The pulse value at which breath equals `b`.
double pulseFor(double b) { return std::acos(1 - 2 * b) / M_PI; }

// The scene in a window of `size` at a pixel ratio, placed 6 px in from the
// window's corner (at 1.25 that puts it half-way into a device pixel).
QImage renderInWindow(const Scene &scene, QSize size, qreal ratio)
{
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(6, 6);
    scene(painter);
    return image;
}

int largestChannelDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb *left = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const QRgb *right = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            largest = std::max({largest, std::abs(qRed(left[x]) - qRed(right[x])),
                                std::abs(qGreen(left[x]) - qGreen(right[x])),
                                std::abs(qBlue(left[x]) - qBlue(right[x])),
                                std::abs(qAlpha(left[x]) - qAlpha(right[x]))});
    }
    return largest;
}

} // namespace

class PaintersTest : public QObject {
    Q_OBJECT

private slots:
    void disconnectedOrbIsBareGlass_data()
    {
        QTest::addColumn<EngineType>("engine");
        QTest::newRow("speed") << EngineType::speedAwg;
        QTest::newRow("bunker") << EngineType::bunkerVless;
    }

    void disconnectedOrbIsBareGlass()
    {
        QFETCH(EngineType, engine);
        // A stray ripple value must not light anything either.
        const Scene scene = orbScene({.status = VpnStatus::disconnected, .ripple = 0.5, .engine = engine});

        // No halo, rings or arc around the body.
        for (const QPointF at :
             {onCircle(R + 3, 0), onCircle(R + 3, 120), onCircle(R + 20, 90), onCircle(R + 40, 200)})
            QCOMPARE(probe(scene, at).a, 0.0);

        // No inner glow where neither the glass highlights nor the shield add anything:
        // dark glass in the engine's tint, the same at every pulse (a glow would breathe).
        const Pixel body = probe(scene, clearOfGlass);
        QVERIFY(std::max({body.r, body.g, body.b}) < 0.1);
        QVERIFY(engine == EngineType::bunkerVless ? body.b > body.r : body.r > body.g);
        for (const double pulse : {0.5, 1.0}) {
            const OrbPainter breathing{.status = VpnStatus::disconnected, .pulse = pulse, .engine = engine};
            EXPECT_PIXEL(probe(orbScene(breathing), clearOfGlass), body, 0);
        }

        // No scan line at the top.
        const QPointF lineTop = C - QPointF(0, 0.9 * R);
        EXPECT_PIXEL(probe(scene, lineTop), probe(scene, lineTop + QPointF(0, 2.5)), 1);

        // The rim keeps its purple whatever the engine.
        expectRim(scene);

        // The shield: a white outline at 0.09, no fill.
        const QPointF top = C - QPointF(0, shieldH / 2);
        EXPECT_PIXEL(probe(scene, top), over(0xFFFFFFFF, 0.09, probe(scene, top + QPointF(0, 4))), 1.5);
        const QPointF insideShield = C + QPointF(0.2 * shieldS, 0.1 * shieldH);
        const QPointF besideShield = C + QPointF(0.5 * shieldS + 4, 0.1 * shieldH);
        EXPECT_PIXEL(probe(scene, insideShield), probe(scene, besideShield), 1);
    }

    void connectingArcAndScanLineFollowBreath_data()
    {
        QTest::addColumn<double>("breath");
        QTest::addColumn<QList<double>>("litAngles"); // degrees clockwise from the top
        QTest::addColumn<QList<double>>("darkAngles");
        QTest::newRow("breath 0: no arc, line at the top")
            << 0.0 << QList<double>{} << QList<double>{0, 90, 180, 270};
        QTest::newRow("breath 0.25: the first quarter, clockwise")
            << 0.25 << QList<double>{45} << QList<double>{135, 225, 315};
        QTest::newRow("breath 1: a full circle, line at the bottom")
            << 1.0 << QList<double>{0, 90, 180, 270} << QList<double>{};
    }

    void connectingArcAndScanLineFollowBreath()
    {
        QFETCH(double, breath);
        QFETCH(QList<double>, litAngles);
        QFETCH(QList<double>, darkAngles);
        const Scene scene = orbScene({.status = VpnStatus::connecting, .pulse = pulseFor(breath)});

        // The arc stands out from the halo just outside it.
        auto arcLift = [&](double angle) {
            return probe(scene, onCircle(R + 3, angle)).a - probe(scene, onCircle(R + 5.5, angle)).a;
        };
        for (double angle : litAngles)
            QVERIFY2(arcLift(angle) > 0.2, qPrintable(QString::number(angle)));
        for (double angle : darkAngles)
            QVERIFY2(std::abs(arcLift(angle)) < 0.005, qPrintable(QString::number(angle)));

        // The scan line lifts the accent's red over the body 2.5 px below it,
        // and there is no line where breath does not put it.
        auto lineLift = [&](double y) {
            return probe(scene, QPointF(C.x(), y)).r - probe(scene, QPointF(C.x(), y + 2.5)).r;
        };
        const double lineY = C.y() + (2 * breath - 1) * 0.9 * R;
        const double otherY = C.y() + (1 - 2 * breath) * 0.5 * R;
        QVERIFY(lineLift(lineY) > 0.05);
        QVERIFY(std::abs(lineLift(otherY)) < 0.01);
    }

    void rippleRingsOnlyWhileConnected_data()
    {
        QTest::addColumn<VpnStatus>("status");
        QTest::addColumn<double>("ripple");
        QTest::addColumn<QList<double>>("radii");
        QTest::newRow("connected, at rest") << VpnStatus::connected << 0.0 << QList<double>{};
        QTest::newRow("connected, 0.2: one ring")
            << VpnStatus::connected << 0.2 << QList<double>{R + 6 + 52 * 0.2};
        QTest::newRow("connected, 0.5: two rings")
            << VpnStatus::connected << 0.5 << QList<double>{R + 6 + 72 * 0.22, R + 6 + 52 * 0.5};
        QTest::newRow("connecting") << VpnStatus::connecting << 0.5 << QList<double>{};
        QTest::newRow("disconnecting") << VpnStatus::disconnecting << 0.5 << QList<double>{};
    }

    void rippleRingsOnlyWhileConnected()
    {
        QFETCH(VpnStatus, status);
        QFETCH(double, ripple);
        QFETCH(QList<double>, radii);
        // The ray runs at 3 o'clock, where a connecting arc at breath 0 is absent.
        const QList<double> rings = ringsOnRay(orbScene({.status = status, .ripple = ripple}));
        QCOMPARE(rings.size(), radii.size());
        for (qsizetype i = 0; i < rings.size(); ++i)
            QVERIFY2(std::abs(rings[i] - radii[i]) <= 0.5,
                     qPrintable(QStringLiteral("ring at %1, expected %2").arg(rings[i]).arg(radii[i])));
    }

    // Up, but no traffic goes through: the light of the engine's colour burns at 0.4 of
    // its strength, still breathing, and no ring goes out; the tray's picture fades the same way.
    void stalledOrbBurnsLowInItsEnginesColour()
    {
        const double light = 0.4;
        for (const EngineType engine : {EngineType::speedAwg, EngineType::bunkerVless}) {
            const OrbPainter lit{.status = VpnStatus::connected, .pulse = 0.5, .engine = engine};
            OrbPainter stalled = lit;
            stalled.dimmed = true;
            QVERIFY(stalled.shouldRepaint(lit));

            // The inner glow and the halo: their lift over what lies beneath, at 0.4.
            const Pixel bare = bareBodyAt(engine, clearOfGlass);
            const Pixel full = probe(orbScene(lit), clearOfGlass);
            const Pixel low = probe(orbScene(stalled), clearOfGlass);
            const Pixel expected{bare.r + light * (full.r - bare.r), bare.g + light * (full.g - bare.g),
                                 bare.b + light * (full.b - bare.b), 1.0};
            EXPECT_PIXEL(low, expected, 0.5);
            QVERIFY(full.r - bare.r > 10 / 255.0); // there is a glow to dim
            const QPointF inHalo = onCircle(R + 20, 90);
            QVERIFY(std::abs(probe(orbScene(stalled), inHalo).a - light * probe(orbScene(lit), inHalo).a) <
                    0.5 / 255.0);

            stalled.ripple = 0.5;
            QVERIFY(ringsOnRay(orbScene(stalled)).isEmpty());

            // The tray's filled shield: the same colour, fainter over the dark disc.
            const QImage up = trayPicture(VpnStatus::connected, engine, false).pixmap(32).toImage();
            const QImage quiet = trayPicture(VpnStatus::connected, engine, true).pixmap(32).toImage();
            const QColor upCentre = up.pixelColor(16, 16);
            const QColor quietCentre = quiet.pixelColor(16, 16);
            QVERIFY(quietCentre.lightness() < upCentre.lightness() - 40);
            QVERIFY(std::abs(quietCentre.hsvHue() - upCentre.hsvHue()) < 12);
        }
    }

    void shutdownVeilsTheBodyUnderRimAndShield()
    {
        const OrbPainter lit{.status = VpnStatus::connected};
        OrbPainter veiled = lit;
        veiled.shutdown = 1.0;
        const Scene scene = orbScene(veiled);

        const Pixel before = probe(orbScene(lit), clearOfGlass);
        QVERIFY(before.r > bareBodyAt(EngineType::speedAwg, clearOfGlass).r + 10 / 255.0); // the glow
        EXPECT_PIXEL(probe(scene, clearOfGlass), over(0xFF000000, 0.92, before), 1);

        expectRim(scene);

        // The shield's outline in the light accent at 0.42 (breath 0) lies over
        // the veil: over the unfilled body above the edge and the filled one below.
        const QPointF top = C - QPointF(0, shieldH / 2);
        const Pixel above = probe(scene, top - QPointF(0, 4));
        const Pixel below = probe(scene, top + QPointF(0, 4));
        const Pixel edge{(above.r + below.r) / 2, (above.g + below.g) / 2, (above.b + below.b) / 2, 1.0};
        EXPECT_PIXEL(probe(scene, top), over(0xFFD67EFF, 0.42, edge), 2);
    }

    // The widgets draw through a layer cache; it must give the same picture as
    // drawing every layer straight through, also when one cache serves frames
    // of different states, engines and pixel ratios one after another. Copying
    // a picture with an opacity rounds the 8-bit channels a little differently
    // from shading each layer at its opacity: up to 4 levels over a stack of
    // layers, where a picture of the other engine's colour or one pixel off is
    // off by ten and more.
    void layerCacheGivesTheSamePicture()
    {
        const int roundingLevels = 6;
        LayerCache orbLayers;
        const QList<OrbPainter> frames{
            {.status = VpnStatus::disconnected},
            {.status = VpnStatus::connecting, .pulse = 0.4},
            {.status = VpnStatus::connected, .pulse = 0.7, .ripple = 0.5},
            {.status = VpnStatus::connected, .pulse = 0.2, .engine = EngineType::bunkerVless},
            {.status = VpnStatus::disconnecting, .pulse = 0.5, .shutdown = 0.6},
        };
        for (qreal ratio : {1.0, 1.25, 1.5, 2.0}) {
            for (const OrbPainter &frame : frames) {
                const QImage direct = renderInWindow([&](QPainter &painter) { frame.paint(painter, square); },
                                                     {408, 408}, ratio);
                const QImage cached = renderInWindow(
                    [&](QPainter &painter) { frame.paint(painter, square, &orbLayers); }, {408, 408}, ratio);
                const int difference = largestChannelDifference(direct, cached);
                QVERIFY2(difference <= roundingLevels,
                         qPrintable(QStringLiteral("status %1, ratio %2: %3 levels")
                                        .arg(bareName(frame.status))
                                        .arg(ratio)
                                        .arg(difference)));
            }
        }

        LayerCache glows;
        for (qreal ratio : {1.0, 1.5}) {
            for (const AuroraPainter &aurora :
                 {AuroraPainter{.status = VpnStatus::connected, .pulse = 0.3},
                  AuroraPainter{.status = VpnStatus::connected, .engine = EngineType::bunkerVless},
                  AuroraPainter{.status = VpnStatus::connecting, .pulse = 0.8}}) {
                const QImage direct = renderInWindow(
                    [&](QPainter &painter) { aurora.paint(painter, window); }, {420, 780}, ratio);
                const QImage cached = renderInWindow(
                    [&](QPainter &painter) { aurora.paint(painter, window, &glows); }, {420, 780}, ratio);
                QVERIFY2(largestChannelDifference(direct, cached) <= roundingLevels,
                         qPrintable(QString::number(ratio)));
            }
        }
    }

    // While connected the breath only fades layers, so a frame is drawn only when
    // it would look different enough to see: a skipped frame may differ from the
    // one on screen by three levels of 8-bit colour at most (where the shield's
    // stroke lies over the fading glows), and a half breath of 3 s at 120 ticks a
    // second draws far fewer than 360 frames. Connecting moves the
    // arc and the scan line, so there every tick draws.
    void breathingRepaintsOnlyVisibleChanges()
    {
        const int ticks = 360;
        auto walk = [&](auto painterAt, auto render) {
            auto shown = painterAt(0.0);
            QImage onScreen = render(shown);
            int drawn = 0;
            for (int tick = 1; tick <= ticks; ++tick) {
                const auto next = painterAt(double(tick) / ticks);
                if (next.shouldRepaint(shown)) {
                    shown = next;
                    onScreen = render(shown);
                    ++drawn;
                } else if (tick % 15 == 0) {
                    const int difference = largestChannelDifference(onScreen, render(next));
                    if (difference > 3)
                        return -difference;
                }
            }
            return drawn;
        };
        for (EngineType engine : {EngineType::speedAwg, EngineType::bunkerVless}) {
            const int orbFrames = walk(
                [&](double pulse) {
                    return OrbPainter{.status = VpnStatus::connected, .pulse = pulse, .engine = engine};
                },
                [](const OrbPainter &orb) {
                    return renderInWindow([&](QPainter &p) { orb.paint(p, square); }, {408, 408}, 1.0);
                });
            QVERIFY2(orbFrames > 0 && orbFrames <= 65, qPrintable(QString::number(orbFrames)));
            const int auroraFrames = walk(
                [&](double pulse) {
                    return AuroraPainter{.status = VpnStatus::connected, .pulse = pulse, .engine = engine};
                },
                [](const AuroraPainter &aurora) {
                    return renderInWindow([&](QPainter &p) { aurora.paint(p, window); }, {420, 780}, 1.0);
                });
            QVERIFY2(auroraFrames > 0 && auroraFrames <= 65, qPrintable(QString::number(auroraFrames)));
        }
        const OrbPainter connecting{.status = VpnStatus::connecting, .pulse = 0.5};
        QVERIFY((OrbPainter{.status = VpnStatus::connecting, .pulse = 0.5 + 1.0 / ticks})
                    .shouldRepaint(connecting));
    }

    // A repaint of a small region copies only that part of a cached layer, and
    // gives the same pixels there as a whole repaint.
    void clippedRepaintMatchesWholeRepaint()
    {
        LayerCache layers;
        const OrbPainter orb{.status = VpnStatus::connected, .pulse = 0.6};
        for (qreal ratio : {1.0, 1.25}) {
            const QImage whole =
                renderInWindow([&](QPainter &p) { orb.paint(p, square, &layers); }, {408, 408}, ratio);
            const QRect dot(150, 170, 24, 24);
            QImage clipped = renderInWindow(
                [&](QPainter &p) {
                    p.setClipRect(dot);
                    orb.paint(p, square, &layers);
                },
                {408, 408}, ratio);
            const QRect device = QTransform::fromScale(ratio, ratio)
                                     .mapRect(QRectF(dot.translated(6, 6)))
                                     .toAlignedRect()
                                     .adjusted(1, 1, -1, -1);
            QVERIFY(largestChannelDifference(whole.copy(device), clipped.copy(device)) <= 1);
            // Outside the clip nothing was drawn.
            QCOMPARE(clipped.pixel(10, 10), 0u);
        }
    }

    void logoIsScreenedAndStretched()
    {
        // A 2 × 1 image, black on the left and mid-grey on the right, stretched
        // over a 40 × 40 square of dark grey.
        QImage image(2, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, 0xFF000000);
        image.setPixel(1, 0, 0xFF808080);
        QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(QColor(0x40, 0x40, 0x40));
        QPainter painter(&canvas);
        LogoPainter{image}.paint(painter, QRectF(0, 0, 40, 40));
        painter.end();

        QCOMPARE(canvas.pixel(3, 20), 0xFF404040u); // black adds nothing
        // Screen: 1 − (1 − 0x80)(1 − 0x40) = 0xA0, over the whole height.
        for (int y : {0, 20, 39})
            QCOMPARE(canvas.pixel(37, y), 0xFFA0A0A0u);
    }

    void brandLogoShowsNothingUntilDecodedOrWhenMissing()
    {
        auto render = [](BrandLogo &logo) {
            QImage image(logo.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            logo.render(&image, {}, {}, QWidget::DrawChildren); // no window background
            int brightest = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    brightest = std::max(brightest, qGray(image.pixel(x, y)));
            return brightest;
        };

        BrandLogo shipped(64);
        BrandLogo missing(64, nullptr, QStringLiteral(":/no_such_logo.png"));
        // The first paint of each asks for the decode; neither shows anything yet.
        QVERIFY(!shipped.hasImage());
        QCOMPARE(render(shipped), 0);
        QCOMPARE(render(missing), 0);

        VirtualClock::settle();
        QVERIFY(shipped.hasImage());
        QVERIFY(render(shipped) > 200);
        QVERIFY(!missing.hasImage());
        QCOMPARE(render(missing), 0);
    }

    void auroraByState_data()
    {
        QTest::addColumn<VpnStatus>("status");
        QTest::addColumn<EngineType>("engine");
        QTest::addColumn<double>("breath");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<double>("alpha");
        QTest::addColumn<QRgb>("colour"); // unpremultiplied, where alpha > 0

        const QPointF centre = auroraCentre;
        const QPointF below(centre + QPointF(0, 0.5 * 780)); // outside the inner glow
        QTest::newRow("disconnected: nothing")
            << VpnStatus::disconnected << EngineType::speedAwg << 0.6 << centre << 0.0 << QRgb(0);
        QTest::newRow("disconnecting, breath 0") << VpnStatus::disconnecting << EngineType::bunkerVless << 0.0
                                                 << centre << 0.018 << QRgb(0xFF55D4FA);
        QTest::newRow("disconnecting, breath 0.5: half")
            << VpnStatus::disconnecting << EngineType::speedAwg << 0.5 << centre << 0.009 << QRgb(0xFFBF5AF2);
        QTest::newRow("disconnecting, breath 1: gone")
            << VpnStatus::disconnecting << EngineType::speedAwg << 1.0 << centre << 0.0 << QRgb(0);
        QTest::newRow("disconnecting, radius 0.5 H")
            << VpnStatus::disconnecting << EngineType::speedAwg << 0.0 << centre + QPointF(0, 0.5 * 780 + 1)
            << 0.0 << QRgb(0);
        QTest::newRow("connecting, breath 1")
            << VpnStatus::connecting << EngineType::speedAwg << 1.0 << centre << 0.04 << QRgb(0xFFBF5AF2);
        QTest::newRow("connected speed, outer glow") << VpnStatus::connected << EngineType::speedAwg << 0.0
                                                     << below << 0.014 * (1 - 0.5 / 0.8) << QRgb(0xFFBF5AF2);
        QTest::newRow("connected bunker, outer glow")
            << VpnStatus::connected << EngineType::bunkerVless << 1.0 << below << 0.024 * (1 - 0.5 / 0.8)
            << QRgb(0xFF55D4FA);
    }

    void auroraByState()
    {
        QFETCH(VpnStatus, status);
        QFETCH(EngineType, engine);
        QFETCH(double, breath);
        QFETCH(QPointF, at);
        QFETCH(double, alpha);
        QFETCH(QRgb, colour);
        const Pixel p =
            probe(auroraScene({.status = status, .pulse = pulseFor(breath), .engine = engine}), at);
        QVERIFY2(std::abs(p.a - alpha) < 0.0005 + glowRounding, describe(p).constData());
        if (alpha > 0)
            EXPECT_PIXEL((Pixel{p.r / p.a, p.g / p.a, p.b / p.a, 1.0}),
                         (Pixel{qRed(colour) / 255.0, qGreen(colour) / 255.0, qBlue(colour) / 255.0, 1.0}),
                         3);
    }

    void connectedAuroraGlowsInTheEnginePair()
    {
        // Where both glows overlap, SPEED leans red-violet and BUNKER blue-green.
        const Pixel speed = probe(auroraScene({.status = VpnStatus::connected}), auroraCentre);
        const Pixel bunker = probe(
            auroraScene({.status = VpnStatus::connected, .engine = EngineType::bunkerVless}), auroraCentre);
        QVERIFY(speed.r > speed.g);
        QVERIFY(bunker.g > bunker.r);
        QVERIFY(std::abs(speed.a - (0.028 + 0.014 * (1 - 0.028))) < 0.0005 + 2 * glowRounding);
    }
};

QTEST_MAIN(PaintersTest)
#include "painters_test.moc"
