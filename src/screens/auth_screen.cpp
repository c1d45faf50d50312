#include "screens/auth_screen.h"

#include "controllers/account_session.h"
#include "controllers/vpn_controller.h"
#include "platform/haptics.h"
#include "platform/link_opener.h"
#include "screens/access_key_field.h"
#include "screens/app_context.h"
#include "screens/glass_text_button.h"
#include "screens/main_screen_model.h"
#include "screens/sign_in_button.h"
#include "screens/tunnel_notice.h"
#include "support/animation_controller.h"
#include "support/curves.h"
#include "widgets/accessibility.h"
#include "widgets/auth_background.h"
#include "widgets/brand_logo.h"
#include "widgets/focus_entry.h"
#include "widgets/focus_mark.h"
#include "widgets/palette.h"
#include "widgets/tap_area.h"
#include "widgets/typography.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <algorithm>
#include <array>
#include <optional>

using namespace std::chrono_literals;

namespace {

const QColor captionRed = QColor::fromRgba(0xCCFF453A);
const QColor captionDim = QColor::fromRgba(0x20FFFFFF);
const QColor botLead = QColor::fromRgba(0x73FFFFFF);
const QColor versionColor = QColor::fromRgba(0x99FFFFFF);
constexpr int logoSize = 260;
constexpr int buttonToTunnel = 16;
constexpr int tunnelLineToButton = 8;

// What the page says of a tunnel that runs (up, coming up, being brought back or closing), or
// empty while none does: the tray's sentence, after "VPN включён".
QString tunnelSentence(const MainScreenModel &model)
{
    const VpnStatus status = model.shownStatus();
    if (status == VpnStatus::disconnected)
        return {};
    if (status == VpnStatus::disconnecting)
        return QStringLiteral("Отключаем VPN…");
    QString line = model.describe(MainScreenModel::Wording::plain);
    if (!line.isEmpty())
        line[0] = line[0].toLower();
    return QStringLiteral("VPN включён: ") + line;
}

// Why the bot's address is not to be opened, or none. LUMIVA_BOT_URL may name anything,
// and the system hands any scheme to its handler: a file, a program's own scheme, a
// sign-in link with someone else's key. The bot is reached on the web or in Telegram's app.
std::optional<QString> botUrlRefusal(const QUrl &url)
{
    if (!url.isValid() || url.isRelative())
        return QStringLiteral("it is no absolute URL");
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("tg"))
        return QStringLiteral("only https: and tg: links are opened, not ") + url.scheme() + u':';
    return std::nullopt;
}

// "Нет ключа? Получить в Telegram": the way to a key, one tap target, a link for
// assistive technology. Under the pointer the link part is underlined.
class BotLine : public TapArea {
public:
    explicit BotLine(QWidget *parent) : TapArea(parent)
    {
        setFont(typography::sans(14));
        setAccessibleRole(QAccessible::Link);
        setAccessibleName(lead() + link());
    }

    static QString lead() { return QStringLiteral("Нет ключа? "); }
    static QString link() { return QStringLiteral("Получить в Telegram"); }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(lead() + link()) + 24, metrics.height() + 12};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(font());
        const QFontMetrics metrics(font());
        const int leadWidth = metrics.horizontalAdvance(lead());
        const int total = leadWidth + metrics.horizontalAdvance(link());
        const int x = (width() - total) / 2;
        const int baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
        painter.setPen(botLead);
        painter.drawText(x, baseline, lead());
        QFont linkFont = font();
        linkFont.setUnderline(isHovered());
        painter.setFont(linkFont);
        painter.setPen(palette::speedAccent);
        painter.drawText(x + leadWidth, baseline, link());
        if (showsFocusMark())
            focus_mark::paintAround(painter, *this, 10);
    }
};

// The shake walks five straight stretches of the eased progress, each taking a
// share of it in proportion to its weight: 0 → −8 → +8 → −6 → +6 → 0.
double shakeOffset(double progress)
{
    struct Stretch {
        double from, to, weight;
    };
    static constexpr std::array<Stretch, 5> stretches{
        {{0, -8, 1}, {-8, 8, 2}, {8, -6, 2}, {-6, 6, 2}, {6, 0, 1}}};
    constexpr double total = 8.0;
    double start = 0.0;
    for (const Stretch &stretch : stretches) {
        const double end = start + stretch.weight / total;
        if (progress <= end || &stretch == &stretches.back()) {
            const double local = std::clamp((progress - start) / (end - start), 0.0, 1.0);
            return stretch.from + (stretch.to - stretch.from) * local;
        }
        start = end;
    }
    return 0.0;
}

} // namespace

AuthScreen::AuthScreen(AppContext &context, QWidget *parent)
    : QWidget(parent),
      _context(context),
      _version(AppVersion::version()),
      _shake(std::make_unique<AnimationController>(context.clock, 380ms)),
      _background(new AuthBackground(this)),
      _logo(new BrandLogo(logoSize, this)),
      _keyField(new AccessKeyField(context.clock, BackdropSource{_background}, this)),
      _caption(new QLabel(this)),
      _button(new SignInButton(context.clock, this)),
      _botLine(new BotLine(this)),
      _versionLine(new QLabel(this)),
      _tunnelLine(new TunnelNotice(this)),
      _disconnectButton(new GlassTextButton(QStringLiteral("Отключить VPN"),
                                            QStringLiteral("Закрыть туннель: интернет пойдёт без VPN"),
                                            BackdropSource{_background}, this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    _background->lower();

    _caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    _caption->setWordWrap(true);
    _caption->setFont(typography::sans(13));
    _caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    accessibility::setRole(*_caption, QAccessible::StaticText);

    _versionLine->setAlignment(Qt::AlignCenter);
    _versionLine->setFont(typography::sans(12));
    QPalette versionColours = _versionLine->palette();
    versionColours.setColor(QPalette::WindowText, versionColor);
    _versionLine->setPalette(versionColours);

    QObject::connect(_keyField, &AccessKeyField::textEdited, this, &AuthScreen::_onTextEdited);
    QObject::connect(_keyField, &AccessKeyField::submitted, this, [this] { TaskScope::launch(_submit()); });
    QObject::connect(_button, &TapArea::tapDown, this, [this] {
        _pressed = true;
        _refresh();
    });
    QObject::connect(_button, &TapArea::tapUp, this, [this] {
        _pressed = false;
        _refresh();
    });
    QObject::connect(_button, &TapArea::tapCancelled, this, [this] {
        _pressed = false;
        _refresh();
    });
    QObject::connect(_button, &TapArea::tapped, this, [this] { TaskScope::launch(_submit()); });
    QObject::connect(_botLine, &TapArea::tapped, this, &AuthScreen::_openBot);
    QObject::connect(_disconnectButton, &TapArea::tapped, this, [this] {
        VpnController &controller = _context.controller;
        if (controller.status() != VpnStatus::connecting && controller.status() != VpnStatus::connected)
            return;
        _context.haptics.light();
        TaskScope::launch(controller.disconnect());
    });
    // The tunnel as the main screen reads it; a recovery and a stall on the next turn, with
    // what follows them.
    const VpnController *controller = &context.controller;
    QObject::connect(controller, &VpnController::statusChanged, this, &AuthScreen::_showTunnel);
    QObject::connect(controller, &VpnController::tunnelExitChanged, this, &AuthScreen::_showTunnel);
    QObject::connect(controller, &VpnController::guardChanged, this, &AuthScreen::_showTunnel);
    QObject::connect(controller, &VpnController::recoveryChanged, this, &AuthScreen::_showTunnel,
                     Qt::QueuedConnection);
    QObject::connect(controller, &VpnController::trafficStalledChanged, this, &AuthScreen::_showTunnel,
                     Qt::QueuedConnection);
    QObject::connect(_shake.get(), &AnimationController::valueChanged, this, &AuthScreen::_layoutColumn);

    // The keyboard starts in the key field; Tab goes field → "Войти" → ("Отключить VPN") →
    // the Telegram link.
    focus_entry::set(*this, _keyField->editor());
    QWidget::setTabOrder(&_keyField->editor(), _button);
    QWidget::setTabOrder(_button, _disconnectButton);
    QWidget::setTabOrder(_disconnectButton, _botLine);

    // Why the session ended, when the service refused its key, and a sign-out that left the
    // key on the disk: said where it lands, until the user types.
    QStringList problems;
    if (const std::optional<SubscriptionProblem> refusal = context.session.refusal())
        problems << refusal->text();
    if (const std::optional<QString> failure = context.session.forgetFailure())
        problems << QStringLiteral("Ключ не удалось удалить: ") + *failure +
                        QStringLiteral(". При следующем запуске вход выполнится с ним снова.");
    if (!problems.isEmpty()) {
        _error = true;
        _problem = problems.join(u' ');
    }
    _tunnelLine->hide();
    _disconnectButton->hide();
    _showTunnel();
    _refresh();
}

AuthScreen::~AuthScreen() = default;

QString AuthScreen::_helperText() const
{
    if (_expired)
        return QStringLiteral("Подписка истекла. Обновите ключ в боте");
    if (!_error)
        return QStringLiteral("Ключ доступа из Telegram-бота");
    if (_problem)
        return *_problem;
    if (_errorDetail && !_errorDetail->isEmpty())
        return QStringLiteral("Неверный ключ доступа\n") + *_errorDetail;
    return QStringLiteral("Неверный ключ доступа");
}

double AuthScreen::_shakeAnim() const
{
    return shakeOffset(curves::easeInOut().valueForProgress(_shake->value()));
}

void AuthScreen::_flash(const Flash &flash)
{
    _loading = false;
    _error = true;
    _expired = flash.expired;
    _problem = flash.problem;
    if (flash.detail)
        _errorDetail = flash.detail;
    _refresh();
    _shake->forward(0.0);
    // The corrected key is typed at once, over the one that failed.
    QLineEdit &editor = _keyField->editor();
    editor.setFocus(Qt::OtherFocusReason);
    editor.selectAll();
    // The end clears only what this flash set: a later, shorter one may still be showing.
    _context.clock.singleShot(flash.lasts, this,
                              [this, clearsExpired = flash.expired, clearsDetail = flash.detail.has_value(),
                               clearsProblem = flash.problem.has_value()] {
                                  _error = false;
                                  if (clearsExpired)
                                      _expired = false;
                                  if (clearsDetail)
                                      _errorDetail.reset();
                                  if (clearsProblem)
                                      _problem.reset();
                                  _refresh();
                              });
}

void AuthScreen::_onTextEdited()
{
    if (!_error)
        return;
    _error = false;
    _refresh();
}

QCoro::Task<> AuthScreen::_submit()
{
    if (_loading)
        co_return;
    const QString key = _keyField->text().trimmed();
    if (key.isEmpty()) {
        _context.haptics.light();
        _flash({1200ms});
        co_return;
    }

    _loading = true;
    _error = false;
    _expired = false;
    _refresh();
    _keyField->editor().clearFocus();
    _context.haptics.heavy();

    const TaskScope::Liveness alive = _tasks.alive();
    const SignInOutcome outcome = co_await _context.session.signIn(key);
    if (!alive)
        co_return;
    switch (outcome.kind) {
    case SignInOutcome::Kind::expired: _flash({2500ms, true}); break;
    case SignInOutcome::Kind::invalid: _flash({4s, false, outcome.detail}); break;
    case SignInOutcome::Kind::storeFailed:
        _flash({4s, false, std::nullopt, QStringLiteral("Не удалось сохранить ключ: ") + outcome.detail});
        break;
    case SignInOutcome::Kind::active:
    case SignInOutcome::Kind::superseded: break; // the loading look stays: this page is on its way out
    }
}

void AuthScreen::_openBot()
{
    _context.haptics.light();
    const QUrl url(_context.settings.botUrl, QUrl::StrictMode);
    if (const std::optional<QString> refusal = botUrlRefusal(url)) {
        qWarning("lumiva-vpn: the bot link is not opened: %s", qUtf8Printable(*refusal));
        return;
    }
    // Whether a handler took it is not looked at: there is nothing to tell the user.
    _context.linkOpener.open(url);
}

void AuthScreen::_refresh()
{
    _keyField->setErrorLook(_error);
    const QString caption = _helperText();
    const bool wasAlert = accessibility::roleOf(*_caption) == QAccessible::AlertMessage;
    const bool alertNews = _error && (caption != _caption->text() || !wasAlert);
    _caption->setText(caption);
    accessibility::setName(*_caption, caption);
    accessibility::setRole(*_caption, _error ? QAccessible::AlertMessage : QAccessible::StaticText);
    _keyField->setCaption(caption);
    QPalette captionColours = _caption->palette();
    captionColours.setColor(QPalette::WindowText, _error ? captionRed : captionDim);
    _caption->setPalette(captionColours);
    _button->setLoading(_loading);
    _button->setPressed(_pressed);
    _versionLine->setText(QStringLiteral("v") + _version);
    _versionLine->setVisible(!_version.isEmpty());
    _layoutColumn();
    if (alertNews)
        accessibility::announceAlert(*_caption);
}

void AuthScreen::_showTunnel()
{
    const QString sentence = tunnelSentence(_context.mainModel);
    const bool news = !sentence.isEmpty() && (_tunnelLine->isHidden() || _tunnelLine->text() != sentence);
    _tunnelLine->setText(sentence);
    _tunnelLine->setVisible(!sentence.isEmpty());
    // A tunnel that is closing needs no second stop; the keyboard goes back to the field.
    const VpnStatus status = _context.controller.status();
    const bool stoppable = status == VpnStatus::connecting || status == VpnStatus::connected;
    if (!stoppable && _disconnectButton->hasFocus())
        _keyField->editor().setFocus(Qt::OtherFocusReason);
    _disconnectButton->setVisible(stoppable);
    _layoutColumn();
    if (news)
        accessibility::announceAlert(*_tunnelLine);
}

int AuthScreen::_tunnelHeight(int columnWidth) const
{
    if (_tunnelLine->isHidden())
        return 0;
    return buttonToTunnel + _tunnelLine->heightForWidth(columnWidth) +
           (_disconnectButton->isHidden() ? 0 : tunnelLineToButton + GlassTextButton::buttonHeight);
}

void AuthScreen::resizeEvent(QResizeEvent *)
{
    _background->setGeometry(rect());
    _layoutColumn();
}

void AuthScreen::paintEvent(QPaintEvent *) { QPainter(this).fillRect(rect(), palette::page); }

void AuthScreen::_layoutColumn()
{
    constexpr int topMargin = 24;
    constexpr int bottomMargin = 18;
    constexpr int fieldToCaption = 10;
    constexpr int captionToButton = 18;
    const int columnWidth = std::min(width() - 2 * 28, 400);
    const int left = (width() - columnWidth) / 2;

    const int captionHeight = _caption->heightForWidth(columnWidth);
    const int botHeight = _botLine->sizeHint().height();
    // The version line's place is kept from the start, so nothing moves when it shows.
    const int versionHeight = _versionLine->sizeHint().height();
    const int tunnelHeight = _tunnelHeight(columnWidth);
    const int fixed = logoSize + AccessKeyField::fieldHeight + fieldToCaption + captionHeight +
                      captionToButton + SignInButton::buttonHeight + tunnelHeight + botHeight + versionHeight;
    // Free space: one share above the logo, one below it, two above the bot line.
    const int free = std::max(0, height() - topMargin - bottomMargin - fixed);
    const int share = free / 4;

    int y = topMargin + share;
    _logo->move((width() - logoSize) / 2, y);
    y += logoSize + share;
    _keyField->setGeometry(left + qRound(_shakeAnim()), y, columnWidth, AccessKeyField::fieldHeight);
    y += AccessKeyField::fieldHeight + fieldToCaption;
    _caption->setGeometry(left, y, columnWidth, captionHeight);
    y += captionHeight + captionToButton;
    _button->setGeometry(left, y, columnWidth, SignInButton::buttonHeight);
    y += SignInButton::buttonHeight;
    if (tunnelHeight > 0) {
        y += buttonToTunnel;
        const int lineHeight = _tunnelLine->heightForWidth(columnWidth);
        _tunnelLine->setGeometry(left, y, columnWidth, lineHeight);
        y += lineHeight;
        if (!_disconnectButton->isHidden()) {
            y += tunnelLineToButton;
            const int width = std::min(columnWidth, _disconnectButton->sizeHint().width());
            _disconnectButton->setGeometry((this->width() - width) / 2, y, width,
                                           GlassTextButton::buttonHeight);
            y += GlassTextButton::buttonHeight;
        }
    }
    y += free - 2 * share;
    const int botWidth = std::min(columnWidth, _botLine->sizeHint().width());
    _botLine->setGeometry((width() - botWidth) / 2, y, botWidth, botHeight);
    y += botHeight;
    _versionLine->setGeometry(left, y, columnWidth, versionHeight);
}
