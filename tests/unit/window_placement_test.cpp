// Where the window goes on screens of every size: the designed size where it fits, the
// same shape as large as fits where it does not, and a minimum that gives way to the screen.
#include "app/window_placement.h"

#include <QtTest>

using namespace window_placement;

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data.
class WindowPlacementTest : public QObject {
    Q_OBJECT
private slots:
    void firstPlacement_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("minimum");
        QTest::newRow("1920×1080") << QRect(0, 0, 1920, 1040) << QSize(420, 780) << QSize(360, 640);
        // 680 less 48 for the frame leaves 632. The 420:780 shape would then be about 340 wide, so
        // the minimum width of 360 holds, while the minimum height drops from 640 to 632.
        QTest::newRow("1920×1080 at 150 %: 1280×720 logical, less the taskbar")
            << QRect(0, 0, 1280, 680) << QSize(360, 632) << QSize(360, 632);
        QTest::newRow("1366×768 at 125 %") << QRect(0, 0, 1093, 614) << QSize(360, 566) << QSize(360, 566);
        // 780 + 48 is exactly 828, so the limit is inclusive.
        QTest::newRow("just tall enough") << QRect(0, 0, 1000, 828) << QSize(420, 780) << QSize(360, 640);
        // 300 - 16 and 400 - 48 are both below 360×640, so the minimum shrinks with the size.
        QTest::newRow("narrow and short") << QRect(0, 0, 300, 400) << QSize(284, 352) << QSize(284, 352);
    }
    void firstPlacement()
    {
        QFETCH(QRect, available);
        QFETCH(QSize, size);
        QFETCH(QSize, minimum);
        // Qualified because the slot of the same name hides the namespace's function here.
        const Placement placement = window_placement::firstPlacement(available);
        QCOMPARE(placement.size, size);
        QCOMPARE(placement.minimum, minimum);
        QVERIFY(placement.size.width() + frameAllowance.width() <= std::max(available.width(), 420));
        QVERIFY(placement.size.height() + frameAllowance.height() <= available.height());
    }

    void titleBarMustBeReachable_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<bool>("shows");
        QTest::newRow("on the screen") << QRect(100, 100, 420, 820) << true;
        QTest::newRow("bottom off the screen") << QRect(100, 600, 420, 820) << true;
        // Most of this frame is on the screen; its top edge alone decides.
        QTest::newRow("title bar above the screen") << QRect(100, -60, 420, 820) << false;
        QTest::newRow("on a screen that is gone") << QRect(2100, 100, 420, 820) << false;
        // The second screen lies left of the first, so a negative x can be valid.
        QTest::newRow("on the second screen") << QRect(-1000, 50, 420, 820) << true;
    }
    void titleBarMustBeReachable()
    {
        QFETCH(QRect, frame);
        QFETCH(bool, shows);
        QCOMPARE(showsTitleBar(frame, {QRect(0, 0, 1920, 1040), QRect(-1280, 0, 1280, 1024)}), shows);
    }
};

// Placement works on plain rectangles, so no GUI application is needed.
QTEST_GUILESS_MAIN(WindowPlacementTest)
#include "window_placement_test.moc"
