#include "widgets/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Every icon is drawn on a 24-unit grid, then scaled into its box.
constexpr qreal grid = 24.0;

QPainterPath boltPath()
{
    QPainterPath path;
    path.moveTo(13.5, 2.5);
    path.lineTo(4.8, 13.6);
    path.lineTo(11.2, 13.6);
    path.lineTo(10.2, 21.5);
    path.lineTo(19.2, 10.2);
    path.lineTo(12.8, 10.2);
    path.closeSubpath();
    return path;
}

QPainterPath shieldPath()
{
    QPainterPath path;
    path.moveTo(12, 2.8);
    path.lineTo(19.5, 5.6);
    path.lineTo(19.5, 11.2);
    path.cubicTo(19.5, 15.8, 16.4, 19.4, 12, 21.2);
    path.cubicTo(7.6, 19.4, 4.5, 15.8, 4.5, 11.2);
    path.lineTo(4.5, 5.6);
    path.closeSubpath();
    return path;
}

// The shoulders of a person seen from the front, open at their right for the arrow.
QPainterPath shouldersPath()
{
    QPainterPath path;
    path.moveTo(3.0, 20.5);
    path.cubicTo(3.0, 16.6, 5.9, 14.4, 9.5, 14.4);
    path.cubicTo(11.2, 14.4, 12.7, 14.9, 13.8, 15.8);
    return path;
}

} // namespace

void paintIcon(QPainter &painter, Icon icon, const QRectF &box, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(box.width(), box.height());
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / grid, side / grid);

    QPen pen(color, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    switch (icon) {
    case Icon::diagnostics: {
        QPainterPath path;
        path.moveTo(2.5, 12.5);
        path.lineTo(6.5, 12.5);
        path.lineTo(9.0, 6.0);
        path.lineTo(13.5, 19.0);
        path.lineTo(16.2, 10.5);
        path.lineTo(17.8, 12.5);
        path.lineTo(21.5, 12.5);
        painter.drawPath(path);
        break;
    }
    case Icon::account:
        // A person, and the arrow of leaving the account beside them.
        painter.drawEllipse(QPointF(9.5, 7.8), 3.6, 3.6);
        painter.drawPath(shouldersPath());
        painter.drawLine(QPointF(15.2, 12.4), QPointF(21.6, 12.4));
        painter.drawPolyline(QPolygonF({QPointF(19.0, 9.8), QPointF(21.6, 12.4), QPointF(19.0, 15.0)}));
        break;
    case Icon::bolt:
        painter.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(color);
        painter.drawPath(boltPath());
        break;
    case Icon::shield:
        painter.drawPath(shieldPath());
        painter.drawPolyline(QPolygonF({QPointF(8.8, 11.9), QPointF(11.1, 14.2), QPointF(15.4, 9.6)}));
        break;
    case Icon::chevronRight:
        painter.drawPolyline(QPolygonF({QPointF(9.5, 6), QPointF(15.5, 12), QPointF(9.5, 18)}));
        break;
    case Icon::warning: {
        QPainterPath triangle;
        triangle.moveTo(12, 3.5);
        triangle.lineTo(21.5, 20);
        triangle.lineTo(2.5, 20);
        triangle.closeSubpath();
        painter.drawPath(triangle);
        painter.drawLine(QPointF(12, 9.5), QPointF(12, 14));
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(12, 16.9), 1.2, 1.2);
        break;
    }
    case Icon::close:
        painter.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5));
        painter.drawLine(QPointF(17.5, 6.5), QPointF(6.5, 17.5));
        break;
    case Icon::copy:
        painter.drawRoundedRect(QRectF(8.5, 8.5, 12, 12), 2.5, 2.5);
        painter.drawPolyline(
            QPolygonF({QPointF(15.5, 5.5), QPointF(15.5, 5.0), QPointF(14.0, 3.5), QPointF(5.0, 3.5),
                       QPointF(3.5, 5.0), QPointF(3.5, 14.0), QPointF(5.0, 15.5), QPointF(5.5, 15.5)}));
        break;
    }
    painter.restore();
}
