#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

struct AppContext;
class AccessKeyField;
class AnimationController;
class AuthBackground;
class BrandLogo;
class QLabel;
class SignInButton;
class TapArea;

// The access-key screen: asks for the key, checks it with the subscription
// server, stores it, hands it to the controller and replaces itself with the
// main screen. It also opens the service's Telegram bot. The keyboard starts in
// the key field and comes back to it, with the key selected, after every
// failed attempt; the caption is an alert while it shows an error.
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

    // Why a step of the sign-in failed, for the caption's stage line.
    struct Failure {
        QString type;
        QString message;
        QString where;
    };

    QCoro::Task<> _submit();
    void _openBot();
    QString _helperText() const;
    double _shakeAnim() const;
    // A refused key: the field shakes and takes the keyboard back, the key selected.
    void _refuseKey();
    void _showFailure(const QString &stage, const Failure &failure);
    static QString _stageDetail(const QString &stage, const Failure &failure);

    // Applies the state to the widgets; every state change ends with it.
    void _refresh();
    void _layoutColumn();
    void _onTextEdited();

    AppContext &_context;
    bool _loading = false;
    bool _error = false;
    bool _expired = false;
    bool _pressed = false;
    std::optional<QString> _errorDetail;
    QString _version;
    std::unique_ptr<AnimationController> _shake;

    AuthBackground *_background;
    BrandLogo *_logo;
    AccessKeyField *_keyField;
    QLabel *_caption;
    SignInButton *_button;
    TapArea *_botLine;
    QLabel *_versionLine;
};
