// The floor that scripts/bench measures the client against: the least any Qt
// Widgets client pays for one window of the client's size painted in the page
// colour, with nothing else in it.
#include "widgets/palette.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace {

class FloorWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), palette::page); }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    FloorWindow window;
    window.setWindowTitle(QStringLiteral("Lumiva VPN floor"));
    window.resize(420, 780);
    window.show();
    return app.exec();
}
