#pragma once

#include <QPainterPath>
#include <QPointF>

// The client's shield, `width` wide and centred on `centre`: the orb's emblem and the
// tray's picture draw the same outline.
QPainterPath shieldOutline(QPointF centre, double width);
