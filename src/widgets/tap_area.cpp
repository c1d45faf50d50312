#include "widgets/tap_area.h"

#include <QMouseEvent>
#include <QPointer>

TapArea::TapArea(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void TapArea::setTappable(bool tappable)
{
    _tappable = tappable;
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool TapArea::hitTest(const QPointF &position) const { return rect().contains(position.toPoint()); }

void TapArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !hitTest(event->position())) {
        event->ignore();
        return;
    }
    _tracking = true;
    if (_tappable)
        emit tapDown();
}

void TapArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !_tracking)
        return;
    _tracking = false;
    QPointer<TapArea> self(this);
    if (!hitTest(event->position())) {
        emit tapCancelled();
        return;
    }
    if (!_tappable)
        return;
    emit tapUp();
    if (self)
        emit tapped();
}
