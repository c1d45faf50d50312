#pragma once

#include <QRectF>
#include <QString>

class QFont;
class QPainter;

// Draws `flag` where drawing it as text in `font`, centred in `glyphBox`, would put
// the emoji: from the client's own picture when it has one, as the same square a
// colour emoji font fills (one em wide, centred on the box), else as text in the
// painter's pen. So a flag shows as a flag on every system, and nothing around it
// moves whichever way it is drawn.
void paintFlag(QPainter &painter, const QRectF &glyphBox, const QString &flag, const QFont &font);
