#pragma once

#include "models/server_node.h"
#include "screens/tier_badge.h"

#include <QColor>
#include <QRect>

class QPainter;

// One location of the list as it is drawn: flag, name, country and tier badge,
// latency and a dot whose opacity follows the list's pulse. The dot tells the latency
// by shape as well as colour: a filled disc in the grade's colour once measured, a
// faint ring until then, a cross when the last probe went unanswered. The chosen
// row has a lilac look that it glides into (`selectedLook` runs 0 → 1 over
// 300 ms); a row under the pointer takes the glass hover veil, the row that holds
// the keyboard's place the focus mark. A plain value: the list makes one for each
// row it paints.
struct ServerRow {
    static constexpr int rowHeight = 72;
    enum class DotShape { ring, disc, cross };

    ServerNode node;
    bool isSelected = false;
    double selectedLook = 0.0;
    double pulse = 0.0;
    bool hovered = false;
    bool focusMark = false;

    // What the row shows (names cut for display).
    QString flag() const;
    QString name() const;
    QString country() const;
    QString latencyText() const;
    TierBadge badge() const { return TierBadge(node.tier()); }
    QColor fillColor() const;
    QColor borderColor() const;
    QColor nameColor() const;
    DotShape dotShape() const;
    QColor dotColor() const;
    double dotOpacity() const;
    // What assistive technology reads: name, country, tier and latency.
    QString spokenText() const;

    // The dot's square (with a pixel of room) in a row drawn at `row`.
    static QRect dotRect(const QRect &row);
    // Draws the row into `row`; `dotOnly` when only the dot's square needs it.
    void paint(QPainter &painter, const QRect &row, bool dotOnly = false) const;
};
