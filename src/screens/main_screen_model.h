#pragma once

#include "controllers/tunnel_exit.h"
#include "models/vpn_status.h"
#include "support/animation_controller.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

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

    // What a status sentence is made of. A tunnel is named by the location it really runs
    // through, which is not always the one chosen, and by what carries it when that is not
    // the engine's first choice.
    struct Facts {
        VpnStatus status = VpnStatus::disconnected; // as the window shows it (shownStatus)
        TunnelExit exit;
        EngineType engine = EngineType::speedAwg;
        bool stalled = false;    // up, but carries no traffic
        bool blocked = false;    // the guard holds while no tunnel is up
        bool recovering = false; // the client brings the tunnel back by itself
        bool cutOff = false;     // the guard holds and no tunnel is up: nothing leaves
    };
    // Where a status sentence is read: under the main screen's headline (and as the
    // orb's description), or in the tray icon's tooltip.
    // `plain`: the tray's words without its prefix, for a page where no pill names the
    // location beside them (the sign-in page over a tunnel that runs).
    enum class Wording { statusLine, trayTooltip, plain };
    static QString describe(const Facts &facts, Wording wording);
    QString describe(Wording wording) const;
    Facts facts() const;
    static QString blockedSentence()
    {
        return QStringLiteral("Интернет заблокирован до восстановления защиты");
    }
    // " · VLESS": what carries the tunnel, when that is not the engine's first choice
    // (SPEED's AWG or WireGuard, BUNKER's VLESS); empty otherwise.
    static QString carrierNote(EngineType engine, std::optional<LinkFamily> carrier);

    // The status as the window shows it: while the client brings the tunnel back, the new
    // tunnel is still coming up until its exit answers, whatever the engine reports.
    VpnStatus shownStatus() const;
    // The controller brings the tunnel back by itself, from the failure until a tunnel's exit
    // answers again; the user's stop ends it.
    bool recovering() const;
    // Up, and the last checks found no traffic through it.
    bool stalled() const;
    // The guard holds and no tunnel is up: nothing reaches the internet until the user
    // connects again or turns the guard off.
    bool blocked() const;
    // "Переподключить сейчас" has something to do: a recovery waits for its next try, or the
    // tunnel is up without traffic.
    bool canReconnectNow() const;
    // "Сменить протокол" has somewhere to go: the location has another protocol to try.
    bool canSwitchProtocol() const;
    // What the main screen shows under the location once no tunnel is left: why the last
    // connect ended without one (the engine's failure, or the subscription's locations not
    // to be had); empty for none. A connect never ends in silence.
    QString failureText() const;
    // The subscription's locations have come in; until then the catalogue holds only a
    // placeholder entry, which names no location (screens say the list is being fetched).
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
    // "Переподключить сейчас": the recovery's wait is cut short, or a tunnel without traffic
    // is made anew.
    void reconnectNow();
    // "Сменить протокол": the location's next protocol, at once.
    void switchProtocol();
    // "Отключить защиту": the guard lifts, and the internet works again without a tunnel.
    void liftGuard();

signals:
    // The orb, the logo or the aurora may draw differently: an animation moved, or the
    // status, the engine or the guard changed.
    void lookChanged();
    // The status as the window shows it changed (see shownStatus): a recovery is one stretch
    // of connecting, whatever its attempts do.
    void shownStatusChanged(VpnStatus shown);
    // The user asked for the tunnel to stop (a cancel or a disconnect, from the orb or the
    // tray), just before the controller acts on it.
    void stopAsked();

private:
    void _followShownStatus();
    void _stopPulse();

    VpnController &_controller;
    Haptics &_haptics;
    std::unique_ptr<AnimationController> _pulse;
    std::unique_ptr<AnimationController> _ripple;
    std::unique_ptr<AnimationController> _shutdown;
    VpnStatus _shown = VpnStatus::disconnected;
};
