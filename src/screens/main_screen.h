#pragma once

#include "controllers/failure_wording.h"
#include "support/task_scope.h"

#include <QCoro/QCoroTask>
#include <QWidget>

struct AppContext;
class AuroraBackground;
class ConnectionFigures;
class ConnectionOrb;
class EngineToggle;
class ErrorPanel;
class ExpiredBanner;
class GlassIconButton;
class GlassTextButton;
class GlowingLogo;
class RecoveryLine;
class ServerPill;
class StatusSection;
class TunnelNotice;

// The signed-in user's screen: the orb, the engine switch, the state (with the
// tunnel's time and traffic while it is up, what failed and the ways on while the tunnel is
// being brought back, or the way out while the guard blocks the internet without a tunnel),
// the chosen server, the last error or the tunnel's notice and the expiry banner, with the
// log and sign-out buttons. It keeps nothing of its own
// and shows the controller as it is. The keyboard starts on the orb; Esc closes the
// expiry banner. Sign-out asks first ("Выйти из аккаунта и отключить VPN?"); its yes
// stops the tunnel, then ends the session.
class MainScreen : public QWidget {
    Q_OBJECT
public:
    explicit MainScreen(AppContext &context, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _rebuild();
    // Hands the orb, the logo and the aurora what they draw now.
    void _showLook();
    void _openServerSelector();
    // What the error panel offers for its failure.
    void _act(FailureWording::Action action);
    void _logout();
    QCoro::Task<> _showLog();
    void _layoutColumn();
    // The ways on under the state that take room now (see the layout).
    QList<GlassTextButton *> _actionsWithRoom() const;
    quint64 _backdropRevision() const;

    AppContext &_context;
    AuroraBackground *_aurora;
    GlowingLogo *_logo;
    GlassIconButton *_logButton;
    GlassIconButton *_signOutButton;
    EngineToggle *_engineToggle;
    ConnectionOrb *_orb;
    StatusSection *_statusSection;
    ConnectionFigures *_figures;
    RecoveryLine *_recoveryLine;
    GlassTextButton *_liftGuardButton;
    GlassTextButton *_reconnectNowButton;
    GlassTextButton *_switchProtocolButton;
    ServerPill *_serverPill;
    ErrorPanel *_errorPanel;
    TunnelNotice *_notice;
    ExpiredBanner *_expiredBanner;
    TaskScope _tasks;
};
