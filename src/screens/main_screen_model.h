#pragma once

#include "controllers/tunnel_exit.h"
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
    // orb's description), or in the tray icon's tooltip. A tunnel is named by the
    // location it really runs through, which is not always the one chosen; `stalled`:
    // it is up but carries no traffic; `blocked`: the guard holds while no tunnel is up.
    enum class Wording { statusLine, trayTooltip };
    static QString describe(VpnStatus status, const TunnelExit &exit, bool stalled, bool blocked,
                            Wording wording);
    QString describe(Wording wording) const;
    static QString blockedSentence()
    {
        return QStringLiteral("Интернет заблокирован до восстановления защиты");
    }
    // Up, and the last checks found no traffic through it.
    bool stalled() const;
    // The guard holds and no tunnel is up: nothing reaches the internet until the user
    // connects again or turns the guard off.
    bool blocked() const;
    // The subscription's locations have come in; until then the catalogue holds only a
    // placeholder entry, which names no real location.
    bool hasCatalogue() const;
    // Signed in: a connect has a key to fetch the links with. The controller's own
    // canConnect() also counts the links of the catalogue a sign-out leaves behind.
    bool signedIn() const;

    // The user's commands, each with its tap.
    void toggle();
    void setEngine(EngineType engine);
    // A new tunnel in place of one that dropped or stopped carrying traffic (a tray
    // message's offer, which may be clicked long after); nothing while a tunnel is being
    // built or closed, or carries traffic.
    void reconnect();
    // "Отключить защиту": the guard lifts, and the internet works again without a tunnel.
    void liftGuard();

signals:
    // The orb, the logo or the aurora may draw differently: an animation moved, or the
    // status, the engine or the guard changed.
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
