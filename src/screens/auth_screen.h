#pragma once

#include "support/task_scope.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

struct AppContext;
class AccessKeyField;
class AnimationController;
class AuthBackground;
class BrandLogo;
class GlassTextButton;
class QLabel;
class SignInButton;
class TapArea;
class TunnelNotice;

// The access-key screen: asks for the key and signs the session in with it (the
// root then shows the main page), or shows why the key was not taken. It also
// opens the service's Telegram bot. The keyboard starts in the key field and
// comes back to it, with the key selected, after every failed attempt; the
// caption is an alert while it shows an error. It says why a session ended when that was
// not the user's doing (a key the service refused).
//
// It never hides a tunnel: while one is up, coming up or being brought back (left by a
// session that ended, or taken over from an earlier run), a line under "Войти" says so and
// "Отключить VPN" beside it stops it, as the user's disconnect.
class AuthScreen : public QWidget {
    Q_OBJECT
public:
    explicit AuthScreen(AppContext &context, QWidget *parent = nullptr);
    ~AuthScreen() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct AuthScreenTestAccess;

    // A refused key as the caption shows it for a while; its end clears what it set.
    struct Flash {
        std::chrono::milliseconds lasts;
        bool expired = false;
        std::optional<QString> detail; // the line under the caption; none: left as it is
        // A failure that is not the key's, said in place of "Неверный ключ доступа".
        std::optional<QString> problem;
    };

    QCoro::Task<> _submit();
    void _openBot();
    QString _helperText() const;
    double _shakeAnim() const;
    // Every refusal shows through here: the red caption, the shake, the keyboard back
    // in the field with the key selected, and the caption back to normal at the end.
    void _flash(const Flash &flash);

    // Applies the state to the widgets; every state change ends with it.
    void _refresh();
    void _layoutColumn();
    void _onTextEdited();
    // The line about a tunnel that runs, and its way to stop it; hidden while none does.
    void _showTunnel();
    // The height the tunnel's line and its button take, 0 while hidden.
    int _tunnelHeight(int columnWidth) const;

    AppContext &_context;
    bool _loading = false;
    bool _error = false;
    bool _expired = false;
    bool _pressed = false;
    std::optional<QString> _errorDetail;
    std::optional<QString> _problem;
    QString _version;
    std::unique_ptr<AnimationController> _shake;

    AuthBackground *_background;
    BrandLogo *_logo;
    AccessKeyField *_keyField;
    QLabel *_caption;
    SignInButton *_button;
    TapArea *_botLine;
    QLabel *_versionLine;
    TunnelNotice *_tunnelLine;
    GlassTextButton *_disconnectButton;
    TaskScope _tasks;
};
