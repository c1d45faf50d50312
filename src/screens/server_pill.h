#pragma once

#include "models/server_node.h"
#include "models/vpn_status.h"
#include "widgets/glass_backdrop.h"
#include "widgets/implicit_animation.h"
#include "widgets/tap_area.h"

#include <optional>

class Clock;
class MainScreenModel;

// The chosen server in a glass pill: flag, name and country, the latency (a measured
// time counts to each new one; "—" and "нет ответа" as the list shows them), a dot
// breathing with the connection pulse while
// connecting or connected, and a chevron. Its tint follows the state and engine.
// A tap opens the list of locations; assistive technology hears the location,
// its latency and that a press opens the list. Before the subscription's locations
// have come in it names none: it says the list is being fetched (or could not be),
// with no latency and nothing to open.
class ServerPill : public TapArea {
    Q_OBJECT
public:
    static constexpr int pillHeight = 60;

    ServerPill(MainScreenModel &model, Clock &clock, BackdropSource backdrop, QWidget *parent = nullptr);

    void sync();

    // What the pill shows (names cut for display), for the screen's readers.
    QString flag() const;
    QString name() const { return _name; }
    QString country() const { return _country; }
    QString latencyText() const;
    QColor fillColor() const { return _fill.value(); }
    QColor borderColor() const { return _border.value(); }
    QColor nameColor() const;
    // The dot's colour, or none while the pill is neutral.
    std::optional<QColor> dotColor() const;
    QRect dotRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void _describe();

    MainScreenModel &_model;
    GlassBackdrop _glass;
    std::optional<ServerNode> _server;
    QString _name;    // the server's name, cut for display
    QString _country; // the same for its country
    VpnStatus _status = VpnStatus::disconnected;
    EngineType _engine = EngineType::speedAwg;
    ImplicitAnimation<QColor> _fill;
    ImplicitAnimation<QColor> _border;
    ImplicitAnimation<double> _latency;
    bool _synced = false;
    int _dotStep = 0; // the breath step the dot was last painted at
};
