#pragma once

#include "widgets/selection_bg_painter.h"
#include "widgets/still_backdrop.h"

// Fills the server selection screen behind its content.
class SelectionBackground : public StillBackdrop {
    Q_OBJECT
public:
    explicit SelectionBackground(QWidget *parent = nullptr)
        : StillBackdrop(
              [](QPainter &painter, const QRectF &area) { SelectionBgPainter{}.paint(painter, area); },
              parent)
    {
    }
};
