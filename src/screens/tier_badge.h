#pragma once

#include "models/server_tier.h"

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QString>

class QPainter;

// A server's tier as a small rounded badge: the English label in capitals, in
// the tier's colour, on that colour at 10 % with a border at 22 %.
class TierBadge {
public:
    explicit TierBadge(ServerTier tier) : _tier(tier) {}

    QString text() const { return _label(_tier).toUpper(); }
    QColor color() const { return _color(_tier); }

    QSize size() const;
    void paint(QPainter &painter, const QPoint &topLeft) const;

private:
    static QString _label(ServerTier tier);
    static QColor _color(ServerTier tier);

    ServerTier _tier;
};
