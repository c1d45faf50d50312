#include "widgets/tap_area.h"

#include <QMouseEvent>
#include <QPointer>

TapArea::TapArea(QWidget *parent) : QWidget(parent) { setCursor(Qt::PointingHandCursor); }

void TapArea::setTappable(bool tappable)
{
    _tappable = tappable;
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TapArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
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
    if (!rect().contains(event->position().toPoint())) {
        emit tapCancelled();
        return;
    }
    if (!_tappable)
        return;
    emit tapUp();
    if (self)
        emit tapped();
}
