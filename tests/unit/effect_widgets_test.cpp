// The orb, the header logo and the aurora as real widgets in an offscreen
// window, given their looks from a real controller's model on virtual time.
#include "support/controller_harness.h"
#include "widgets/aurora_background.h"
#include "widgets/auth_background.h"
#include "widgets/auth_bg_painter.h"
#include "widgets/connection_orb.h"
#include "widgets/glowing_logo.h"
#include "widgets/palette.h"

#include <QPainter>

#include <QtTest>
#include <map>

using namespace std::chrono_literals;

namespace {

// Counts the paint events each watched widget receives.
class PaintCounter : public QObject {
public:
    void watch(QWidget *widget) { widget->installEventFilter(this); }
    int paints(QWidget *widget) const { return _paints.contains(widget) ? _paints.at(widget) : 0; }
    void reset() { _paints.clear(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++_paints[watched];
        return false;
    }

private:
    std::map<QObject *, int> _paints;
};

// The three widgets, each told its look whenever the model's look may have changed.
struct EffectWidgets {
    AuroraBackground *aurora;
    GlowingLogo *logo;
    ConnectionOrb *orb;

    EffectWidgets(MainScreenModel &model, QWidget &window)
        : aurora(new AuroraBackground(&window)),
          logo(new GlowingLogo(&window)),
          orb(new ConnectionOrb(&window))
    {
        const auto show = [this, &model] {
            const VpnController &controller = model.controller();
            aurora->setLook(controller.status(), controller.engine(), model.pulse().value());
            logo->setLook(controller.status(), model.pulse().value());
            orb->setLook({.status = controller.status(),
                          .engine = controller.engine(),
                          .pulse = model.pulse().value(),
                          .ripple = model.ripple().value(),
                          .shutdown = model.shutdown().value(),
                          .stateLine = model.describe(MainScreenModel::Wording::statusLine)});
        };
        QObject::connect(&model, &MainScreenModel::lookChanged, orb, show);
        show();
    }
};

// A link is known, so a connect waits for its pause and stays `connecting`.
const QString awgLink = QStringLiteral("awg://W0ludGVyZmFjZV0K#AMS");

} // namespace

class EffectWidgetsTest : public QObject {
    Q_OBJECT

private slots:
    void tapAnywhereInTheOrbSquareToggles()
    {
        ConnectionOrb orb;
        QSignalSpy taps(&orb, &TapArea::tapped);
        orb.show();
        QVERIFY(QTest::qWaitForWindowExposed(&orb));
        const QRect square = orb.orbSquare();
        QCOMPARE(square.size(), QSize(280, 280));
        QVERIFY(orb.rect().contains(square.adjusted(-64, -64, 64, 64))); // room for the halo

        // The margin around the square belongs to the halo, not to the button.
        QTest::mouseClick(&orb, Qt::LeftButton, {}, square.topLeft() - QPoint(10, 10));
        QCOMPARE(taps.size(), 0);

        // The corner of the square lies outside the round body, yet it is the button.
        const QPoint corner = square.topLeft() + QPoint(3, 3);
        QTest::mouseMove(&orb, corner);
        QCOMPARE(orb.cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(&orb, Qt::LeftButton, {}, corner);
        QCOMPARE(taps.size(), 1);
    }

    void nothingRepaintsWhileDisconnectedAndIdle()
    {
        ControllerHarness f;
        f.ctrl().initWithToken(QStringLiteral("key"), std::nullopt, awgLink);
        QWidget window;
        window.resize(420, 780);
        const auto [aurora, logo, orb] = EffectWidgets(f.model(), window);
        aurora->resize(window.size());
        orb->move(6, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        f.clock.advance(100ms); // the logo decodes its image

        PaintCounter counter;
        for (QWidget *widget : std::initializer_list<QWidget *>{aurora, logo, orb})
            counter.watch(widget);
        f.clock.advance(30s);
        emit f.model().lookChanged(); // a change none of them shows
        f.model().pulse().setValue(0.0);
        VirtualClock::settle();
        QCOMPARE(f.clock.framesDelivered(), 0);
        QCOMPARE(counter.paints(aurora), 0);
        QCOMPARE(counter.paints(logo), 0);
        QCOMPARE(counter.paints(orb), 0);

        // Once connecting, each of them follows the pulse.
        f.model().toggle();
        f.clock.advance(200ms);
        QVERIFY(f.clock.framesDelivered() > 0);
        QVERIFY(counter.paints(aurora) > 1);
        QVERIFY(counter.paints(logo) > 1);
        QVERIFY(counter.paints(orb) > 1);
    }

    // The access-key backdrop keeps one picture, and a new one for a new size.
    void stillBackdropIsDrawnAgainForANewSize()
    {
        auto expected = [](QSize size) {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(palette::page);
            QPainter painter(&image);
            AuthBgPainter{}.paint(painter, QRectF(QPointF(), size));
            return image;
        };
        auto shown = [](QWidget &widget) {
            return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };

        // Shaded smaller and smoothed up, the glows stay within two levels of the
        // painter's own picture (the small picture and the smoothing each round
        // once); an old picture stretched, or none, is many levels off.
        auto levelsOff = [](const QImage &a, const QImage &b) {
            if (a.size() != b.size())
                return 255;
            int largest = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x)
                    for (int shift : {0, 8, 16, 24})
                        largest = std::max(largest, std::abs(int(a.pixel(x, y) >> shift & 0xFF) -
                                                             int(b.pixel(x, y) >> shift & 0xFF)));
            return largest;
        };
        AuthBackground backdrop;
        backdrop.resize(200, 300);
        QVERIFY(levelsOff(shown(backdrop), expected({200, 300})) <= 2);
        backdrop.resize(420, 780);
        QVERIFY(levelsOff(shown(backdrop), expected({420, 780})) <= 2);
    }
};

QTEST_MAIN(EffectWidgetsTest)
#include "effect_widgets_test.moc"
