#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The line icons of the screens, drawn as paths so they stay sharp at any scale.
enum class Icon { diagnostics, account, bolt, shield, chevronRight, warning, close, copy };

// Draws `icon` centred in `box` (a square works best) in `color`.
void paintIcon(QPainter &painter, Icon icon, const QRectF &box, const QColor &color);
