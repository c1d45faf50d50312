#pragma once

#include "models/server_node.h"
#include "screens/tier_badge.h"
#include "widgets/implicit_animation.h"
#include "widgets/tap_area.h"

class Clock;

// One location in the list: flag, name, country and tier badge, latency and a
// health dot whose opacity follows the list's pulse. The chosen row glides into
// its lilac look over 300 ms. The whole row is one tap target.
class ServerRow : public TapArea {
    Q_OBJECT
public:
    static constexpr int rowHeight = 72;

    ServerRow(Clock &clock, ServerNode node, bool isSelected, QWidget *parent = nullptr);

    const ServerNode &node() const { return _node; }
    void setNode(ServerNode node);
    bool isSelected() const { return _selected.target() > 0.5; }
    void setSelected(bool selected);
    void setPulse(double pulse);

    // What the row shows.
    QString flag() const;
    QString latencyText() const;
    TierBadge badge() const { return TierBadge(_node.tier()); }
    QColor fillColor() const;
    QColor borderColor() const;
    QColor nameColor() const;
    QColor dotColor() const;
    double dotOpacity() const;
    QRect dotRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ServerNode _node;
    ImplicitAnimation<double> _selected;
    double _pulse = 0.0;
};
