#pragma once

#include "models/server_node.h"
#include "models/vpn_status.h"
#include "support/animation_controller.h"

#include <QObject>
#include <QString>
#include <memory>

class Haptics;
class VpnController;

// What the main screen, its orb and the tray make of the connection: the orb's three
// animations, the haptic taps, and the status sentences. It follows the controller's
// typed signals; the controller knows nothing of it.
//
//   pulse     3 s, breathing while the tunnel is being built, up or closing
//   ripple    900 ms, one run when the tunnel comes up
//   shutdown  860 ms, the closing effect of a disconnect, then 460 ms back to rest
class MainScreenModel : public QObject {
    Q_OBJECT
public:
    MainScreenModel(VpnController &controller, Haptics &haptics, QObject *parent = nullptr);
    ~MainScreenModel() override;

    VpnController &controller() const { return _controller; }
    AnimationController &pulse() const { return *_pulse; }
    AnimationController &ripple() const { return *_ripple; }
    AnimationController &shutdown() const { return *_shutdown; }

    // Where a status sentence is read: under the main screen's headline (and as the
    // orb's description), or in the tray icon's tooltip.
    enum class Wording { statusLine, trayTooltip };
    static QString describe(VpnStatus status, const ServerNode &server, Wording wording);
    QString describe(Wording wording) const;

    // The user's commands, each with its tap.
    void toggle();
    void setEngine(EngineType engine);

signals:
    // The orb, the logo or the aurora may draw differently: an animation moved, or the
    // status or the engine changed.
    void lookChanged();

private:
    void _followStatus(VpnStatus status);
    void _stopPulse();

    VpnController &_controller;
    Haptics &_haptics;
    std::unique_ptr<AnimationController> _pulse;
    std::unique_ptr<AnimationController> _ripple;
    std::unique_ptr<AnimationController> _shutdown;
};
