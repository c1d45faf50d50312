// Page replacement, modal layers and the glass look, painted for real and probed.
#include "virtual_clock.h"

#include "support/curves.h"
#include "widgets/glass_backdrop.h"
#include "widgets/modal_layer.h"
#include "widgets/page_stack.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {
class Solid : public QWidget {
public:
    explicit Solid(QColor fill, QWidget *parent = nullptr) : QWidget(parent), colour(fill) {}
    QColor colour;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colour); }
};

// Black on the left half, white on the right: a sharp edge for the blur to soften.
class Split : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        painter.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), Qt::white);
    }
};

// Frosted glass in the shape of its rectangle, or of an ellipse `inset` inside it.
class Glass : public QWidget {
public:
    Glass(BackdropSource source, QWidget *parent, int inset = 0)
        : QWidget(parent),
          glass(std::move(source)),
          _inset(inset)
    {
    }
    GlassBackdrop glass;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QPainterPath shape;
        if (_inset == 0)
            shape.addRect(QRectF(rect()));
        else
            shape.addEllipse(QRectF(rect()).adjusted(_inset, _inset, -_inset, -_inset));
        glass.paint(painter, *this, shape);
    }

private:
    int _inset;
};

struct Window {
    VirtualClock clock;
    QWidget window;
    PageStack *pages;

    Window()
    {
        window.resize(200, 300);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        pages = new PageStack(clock, &window);
        layout->addWidget(pages);
    }
    QColor pixel(QPoint at) { return window.grab().toImage().pixelColor(at); }
};

bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}
} // namespace

class TransitionsTest : public QObject {
    Q_OBJECT
private slots:
    void newPageFadesAndGrowsInOverTheOld();
    void replaceAllLeavesOnePage();
    void hiddenWindowSwitchesAtOnce();
    void layerComesInGoesOutAndClosesOnTheBarrier();
    void glassBlursTheBackdropOnlyWhenItChanges();
    void glassLeavesTheBackdropSharpOutsideItsShape_data();
    void glassLeavesTheBackdropSharpOutsideItsShape();
    void emphasizedCurvePassesItsJoint();
};

void TransitionsTest::newPageFadesAndGrowsInOverTheOld()
{
    Window w;
    QPointer<Solid> red = new Solid(Qt::red);
    w.pages->replaceAll(red);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));

    auto *blue = new Solid(Qt::blue);
    w.pages->replaceCurrent(blue);
    QCOMPARE(w.pages->currentWidget(), blue);
    QCOMPARE(w.pages->count(), 1);
    QVERIFY(w.pages->isTransitioning());
    QVERIFY(near(w.pixel({100, 150}), Qt::red)); // opacity 0 at the start

    w.clock.advance(64ms);
    const QColor centre = w.pixel({100, 150});
    QVERIFY2(centre.blue() > 60 && centre.red() > 30, qPrintable(centre.name()));
    QVERIFY(near(w.pixel({1, 1}), Qt::red)); // the new page is still smaller than the window

    w.clock.advance(320ms);
    QVERIFY(!w.pages->isTransitioning());
    QVERIFY(near(w.pixel({1, 1}), Qt::blue));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!red);
    QVERIFY(!w.clock.hasActiveTickers());
}

void TransitionsTest::replaceAllLeavesOnePage()
{
    Window w;
    w.pages->addWidget(new QWidget);
    w.pages->addWidget(new QWidget);
    auto *page = new QWidget;
    w.pages->replaceAll(page);
    QCOMPARE(w.pages->count(), 1);
    QCOMPARE(w.pages->currentWidget(), page);
}

void TransitionsTest::hiddenWindowSwitchesAtOnce()
{
    Window w;
    w.pages->replaceAll(new QWidget);
    w.pages->replaceCurrent(new QWidget);
    QVERIFY(!w.pages->isTransitioning());
    QVERIFY(!w.clock.hasActiveTickers());
}

void TransitionsTest::layerComesInGoesOutAndClosesOnTheBarrier()
{
    VirtualClock clock;
    Solid host(Qt::red);
    host.resize(200, 300);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    auto placement = [](const QSize &size) { return QRect(50, 50, size.width() - 100, size.height() - 100); };
    auto *content = new Solid(Qt::blue);
    QPointer<ModalLayer> layer = ModalLayer::open(
        host, content, clock, {Qt::transparent, 380ms, ModalLayer::Motion::riseAndGrow, placement});
    QSignalSpy closed(layer.data(), &ModalLayer::closed);
    QCOMPARE(content->geometry(), QRect(50, 50, 100, 200));
    QVERIFY(!content->isVisible());
    QVERIFY(near(host.grab().toImage().pixelColor(100, 150), Qt::red)); // still transparent

    clock.advance(400ms);
    QVERIFY(content->isVisible());
    QVERIFY(near(host.grab().toImage().pixelColor(100, 150), Qt::blue));

    QTest::mouseClick(content, Qt::LeftButton); // inside the content: nothing
    QVERIFY(!layer->isClosing());
    QTest::mouseClick(layer, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QVERIFY(layer->isClosing());
    QVERIFY(!content->isVisible());
    clock.advance(200ms);
    QCOMPARE(closed.size(), 0);
    clock.advance(200ms);
    QCOMPARE(closed.size(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!layer);
    QVERIFY(near(host.grab().toImage().pixelColor(100, 150), Qt::red));
}

void TransitionsTest::glassBlursTheBackdropOnlyWhenItChanges()
{
    QWidget window;
    window.resize(200, 100);
    auto *backdrop = new Split(&window);
    backdrop->setGeometry(window.rect());
    quint64 revision = 1;
    auto *glass = new Glass(BackdropSource{backdrop, [&revision] { return revision; }}, &window);
    glass->setGeometry(60, 20, 80, 60); // straddles the edge at x = 100
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QImage first = window.grab().toImage();
    QVERIFY(near(first.pixelColor(90, 10), Qt::black)); // outside the glass: sharp
    QVERIFY(near(first.pixelColor(110, 10), Qt::white));
    const QColor leftOfEdge = first.pixelColor(96, 50);
    const QColor rightOfEdge = first.pixelColor(104, 50);
    QVERIFY2(leftOfEdge.red() > 40 && leftOfEdge.red() < 200, qPrintable(leftOfEdge.name()));
    QVERIFY2(rightOfEdge.red() > 60 && rightOfEdge.red() < 230, qPrintable(rightOfEdge.name()));
    QVERIFY(leftOfEdge.red() < rightOfEdge.red());
    const int blurs = glass->glass.blurCount();

    glass->repaint();
    window.grab();
    QCOMPARE(glass->glass.blurCount(), blurs);
    ++revision;
    glass->repaint();
    QCOMPARE(glass->glass.blurCount(), blurs + 1);
    glass->move(61, 20);
    glass->repaint();
    QCOMPARE(glass->glass.blurCount(), blurs + 2);
}

void TransitionsTest::glassLeavesTheBackdropSharpOutsideItsShape_data()
{
    // At 150 % a control on an odd coordinate lies half a device pixel off the grid,
    // and its glass is placed another way than on an even one.
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("shift");
    QTest::newRow("100 %") << 1.0 << 0;
    QTest::newRow("150 %, on the pixel grid") << 1.5 << 0;
    QTest::newRow("150 %, half a pixel off it") << 1.5 << 1;
}

void TransitionsTest::glassLeavesTheBackdropSharpOutsideItsShape()
{
    QFETCH(qreal, ratio);
    QFETCH(int, shift);
    QWidget window;
    window.resize(200, 100);
    auto *backdrop = new Split(&window);
    backdrop->setGeometry(window.rect());
    auto *glass = new Glass(BackdropSource{backdrop}, &window, 20);
    glass->setGeometry(60 + shift, 10, 80, 80); // an ellipse from (80, 30) to (120, 70) across the edge
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QImage shown(window.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    shown.setDevicePixelRatio(ratio);
    window.render(&shown);
    auto at = [&](int x, int y) { return shown.pixelColor(QPoint(x + shift, y) * ratio); };
    // Inside the control but outside its ellipse, next to the edge: as sharp as the backdrop.
    QVERIFY2(near(at(97, 14), Qt::black), qPrintable(at(97, 14).name()));
    QVERIFY2(near(at(103, 14), Qt::white), qPrintable(at(103, 14).name()));
    // Inside the ellipse the edge is softened.
    QVERIFY(at(97, 50).red() > 40 && at(103, 50).red() < 230);
}

void TransitionsTest::emphasizedCurvePassesItsJoint()
{
    // Two cubic pieces joined at (1/6, 0.4): a slow start, then most of the way in a rush.
    const QEasingCurve curve = curves::easeInOutCubicEmphasized();
    QCOMPARE(curve.valueForProgress(0.0), 0.0);
    QVERIFY(qAbs(curve.valueForProgress(0.166666) - 0.4) < 0.01);
    QVERIFY(curve.valueForProgress(0.08) < 0.1);
    QVERIFY(curve.valueForProgress(0.5) > 0.95);
    QCOMPARE(curve.valueForProgress(1.0), 1.0);
    double previous = 0.0;
    for (int i = 1; i <= 100; ++i) {
        const double value = curve.valueForProgress(i / 100.0);
        QVERIFY(value >= previous - 1e-9);
        previous = value;
    }
}

QTEST_MAIN(TransitionsTest)
#include "transitions_test.moc"
