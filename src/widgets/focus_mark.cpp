#include "widgets/focus_mark.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

namespace {
const QColor glow = QColor::fromRgba(0x40BF5AF2);
const QColor line = QColor::fromRgba(0xE6D67EFF);

// Follows the last input of the whole application: keys or the pointer. When it
// changes, the control that holds the focus (and its parent, which may draw the
// mark for it) is repainted.
class InputWatcher : public QObject {
public:
    explicit InputWatcher(QObject *parent) : QObject(parent) { qApp->installEventFilter(this); }

    bool keyboard = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: _set(true); break;
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin: _set(false); break;
        default: break;
        }
        return false;
    }

private:
    void _set(bool fromKeyboard)
    {
        if (fromKeyboard == keyboard)
            return;
        keyboard = fromKeyboard;
        if (QWidget *focused = QApplication::focusWidget()) {
            focused->update();
            if (QWidget *parent = focused->parentWidget())
                parent->update();
        }
    }
};

InputWatcher &watcher()
{
    static QPointer<InputWatcher> instance;
    if (!instance)
        instance = new InputWatcher(qApp);
    return *instance;
}
} // namespace

namespace focus_mark {

void watchInput() { watcher(); }

bool isShown(const QWidget &widget) { return widget.hasFocus() && watcher().keyboard; }

void paint(QPainter &painter, const QPainterPath &outline)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The wide stroke is cut at the control's edge, so it reads as a glow inside the line.
    painter.setPen(QPen(glow, 5.0));
    painter.drawPath(outline);
    painter.setPen(QPen(line, 1.5));
    painter.drawPath(outline);
    painter.restore();
}

void paintAround(QPainter &painter, const QWidget &widget, double radius)
{
    QPainterPath ring;
    ring.addRoundedRect(QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    paint(painter, ring);
}

} // namespace focus_mark
