/*
 * Hands its base a drawing callback that captures nothing; a fresh painter for each call is
 * enough, since it carries no state.
 */
#pragma once

#include "widgets/auth_bg_painter.h"
#include "widgets/still_backdrop.h"

// Fills the access-key screen behind its content.
class AuthBackground : public StillBackdrop {
    Q_OBJECT
public:
    explicit AuthBackground(QWidget *parent = nullptr)
        : StillBackdrop([](QPainter &painter, const QRectF &area) { AuthBgPainter{}.paint(painter, area); },
                        parent)
    {
    }
};
