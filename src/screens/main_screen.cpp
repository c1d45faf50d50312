#include "screens/main_screen.h"

#include "controllers/account_session.h"
#include "controllers/vpn_controller.h"
#include "platform/haptics.h"
#include "screens/app_context.h"
#include "screens/connection_figures.h"
#include "screens/engine_toggle.h"
#include "screens/error_panel.h"
#include "screens/expired_banner.h"
#include "screens/glass_icon_button.h"
#include "screens/glass_text_button.h"
#include "screens/log_dialog.h"
#include "screens/main_screen_model.h"
#include "screens/recovery_line.h"
#include "screens/server_pill.h"
#include "screens/server_selection_screen.h"
#include "screens/sign_out_question.h"
#include "screens/status_section.h"
#include "screens/tunnel_notice.h"
#include "widgets/accessibility.h"
#include "widgets/aurora_background.h"
#include "widgets/connection_orb.h"
#include "widgets/focus_entry.h"
#include "widgets/glowing_logo.h"
#include "widgets/modal_layer.h"
#include "widgets/palette.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <cmath>

using namespace std::chrono_literals;

namespace {
constexpr int sideMargin = 20;
constexpr int topMargin = 12;
constexpr int bottomMargin = 12;
constexpr int logoSlot = 64;
constexpr int toggleWidth = 264;
constexpr int pillMaxWidth = 380;
constexpr std::chrono::milliseconds selectorTransition{380};
constexpr std::chrono::milliseconds dialogTransition{150};
const QColor dialogBarrier = QColor::fromRgba(0xB8000000);

// Puts `widget` (at its own size, which may spill over the slot for glows) centred on `slot`.
void centreOn(QWidget *widget, const QRect &slot)
{
    // QRect::center() rounds down for even sizes, which the + 1 makes up for. A slot at 20, 64
    // wide, has its centre at 51: a widget 64 wide lands at 51 - 32 + 1 = 20, and one 88 wide at
    // 8, spilling 12 pixels over each side.
    const QSize size = widget->size();
    widget->move(slot.center().x() - size.width() / 2 + 1, slot.center().y() - size.height() / 2 + 1);
}
} // namespace

MainScreen::MainScreen(AppContext &context, QWidget *parent)
    : QWidget(parent),
      _context(context),
      _aurora(new AuroraBackground(this)),
      _logo(new GlowingLogo(this)),
      _logButton(nullptr),
      _signOutButton(nullptr),
      _engineToggle(nullptr),
      _orb(new ConnectionOrb(this)),
      _statusSection(new StatusSection(context.clock, this)),
      _figures(new ConnectionFigures(context.controller, this)),
      _recoveryLine(new RecoveryLine(context.controller, this)),
      _liftGuardButton(nullptr),
      _reconnectNowButton(nullptr),
      _switchProtocolButton(nullptr),
      _serverPill(nullptr),
      _errorPanel(new ErrorPanel(this)),
      _notice(new TunnelNotice(this)),
      _expiredBanner(nullptr)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    const BackdropSource backdrop{_aurora, [this] { return _backdropRevision(); }};
    _logButton = new GlassIconButton(Icon::diagnostics, QStringLiteral("Журнал"),
                                     QStringLiteral("Журнал sing-box"), backdrop, this);
    _signOutButton = new GlassIconButton(Icon::account, QStringLiteral("Выйти"),
                                         QStringLiteral("Выйти из аккаунта"), backdrop, this);
    _liftGuardButton =
        new GlassTextButton(QStringLiteral("Отключить защиту"),
                            QStringLiteral("Снять блокировку: интернет заработает без VPN"), backdrop, this);
    _reconnectNowButton =
        new GlassTextButton(QStringLiteral("Переподключить сейчас"),
                            QStringLiteral("Не ждать: построить туннель заново сейчас"), backdrop, this);
    _switchProtocolButton = new GlassTextButton(
        QStringLiteral("Сменить протокол"),
        QStringLiteral("Подключиться к этой же локации через другой протокол"), backdrop, this);
    _engineToggle = new EngineToggle(context.mainModel, context.clock, context.haptics, backdrop, this);
    _serverPill = new ServerPill(context.mainModel, context.clock, backdrop, this);
    _expiredBanner = new ExpiredBanner(backdrop, this);

    // Back to front: the backdrop, the orb (whose halo spills under its neighbours), the rest.
    _aurora->lower();
    _orb->stackUnder(_logo);

    // The keyboard starts on the orb; Tab goes engine switch → orb → (the ways on under the
    // state) → pill → log → sign-out.
    focus_entry::set(*this, *_orb);
    QWidget::setTabOrder(&_engineToggle->speedHalf(), &_engineToggle->bunkerHalf());
    QWidget::setTabOrder(&_engineToggle->bunkerHalf(), _orb);
    QWidget::setTabOrder(_orb, _liftGuardButton);
    QWidget::setTabOrder(_liftGuardButton, _reconnectNowButton);
    QWidget::setTabOrder(_reconnectNowButton, _switchProtocolButton);
    QWidget::setTabOrder(_switchProtocolButton, _serverPill);
    QWidget::setTabOrder(_serverPill, _logButton);
    QWidget::setTabOrder(_logButton, _signOutButton);
    QWidget::setTabOrder(_signOutButton, &_expiredBanner->closeMark());

    QObject::connect(_logButton, &TapArea::tapped, this, [this] { TaskScope::launch(_showLog()); });
    QObject::connect(_errorPanel, &ErrorPanel::actionTapped, this, &MainScreen::_act);
    QObject::connect(_errorPanel, &ErrorPanel::detailShownChanged, this, &MainScreen::_layoutColumn);
    QObject::connect(_signOutButton, &TapArea::tapped, this, &MainScreen::_logout);
    QObject::connect(_serverPill, &TapArea::tapped, this, &MainScreen::_openServerSelector);
    QObject::connect(_expiredBanner, &ExpiredBanner::closeTapped, this,
                     [this] { _context.controller.clearExpiredError(); });
    QObject::connect(_orb, &TapArea::tapped, this, [this] { _context.mainModel.toggle(); });
    QObject::connect(_liftGuardButton, &TapArea::tapped, this, [this] { _context.mainModel.liftGuard(); });
    QObject::connect(_reconnectNowButton, &TapArea::tapped, this,
                     [this] { _context.mainModel.reconnectNow(); });
    QObject::connect(_switchProtocolButton, &TapArea::tapped, this,
                     [this] { _context.mainModel.switchProtocol(); });
    QObject::connect(&context.mainModel, &MainScreenModel::lookChanged, this, &MainScreen::_showLook);
    const VpnController *controller = &context.controller;
    QObject::connect(controller, &VpnController::statusChanged, this, &MainScreen::_rebuild);
    QObject::connect(controller, &VpnController::engineChanged, this, &MainScreen::_rebuild);
    QObject::connect(controller, &VpnController::selectedServerChanged, this, &MainScreen::_rebuild);
    QObject::connect(controller, &VpnController::lastErrorChanged, this, &MainScreen::_rebuild);
    QObject::connect(controller, &VpnController::subExpiredChanged, this, &MainScreen::_rebuild);
    QObject::connect(controller, &VpnController::subscriptionProblemChanged, this, &MainScreen::_rebuild);
    QObject::connect(controller, &VpnController::tunnelExitChanged, this, &MainScreen::_rebuild);
    QObject::connect(controller, &VpnController::guardChanged, this, &MainScreen::_rebuild);
    // The controller acts on these at once (a stall begins a recovery; the end of a recovery
    // is followed by the status it leaves): read on the next turn, with what follows them,
    // no passing state is shown or spoken.
    QObject::connect(controller, &VpnController::trafficStalledChanged, this, &MainScreen::_rebuild,
                     Qt::QueuedConnection);
    QObject::connect(controller, &VpnController::recoveryChanged, this, &MainScreen::_rebuild,
                     Qt::QueuedConnection);
    _rebuild();
}

void MainScreen::_showLook()
{
    const MainScreenModel &model = _context.mainModel;
    const VpnController &controller = model.controller();
    const double pulse = model.pulse().value();
    const VpnStatus status = model.shownStatus();
    _aurora->setLook(status, controller.engine(), pulse);
    _logo->setLook(status, pulse);
    _orb->setLook({.status = status,
                   .engine = controller.engine(),
                   .pulse = pulse,
                   .ripple = model.ripple().value(),
                   .shutdown = model.shutdown().value(),
                   .stalled = model.stalled(),
                   .stateLine = model.describe(MainScreenModel::Wording::statusLine)});
}

quint64 MainScreen::_backdropRevision() const
{
    // The glass blurs the aurora, so it blurs again exactly when the aurora draws differently.
    const MainScreenModel &model = _context.mainModel;
    return AuroraPainter{model.shownStatus(), model.pulse().value(), model.controller().engine()}.look();
}

void MainScreen::_rebuild()
{
    const VpnController &controller = _context.controller;
    const MainScreenModel &model = _context.mainModel;
    _showLook();
    const bool blocked = model.blocked();
    _statusSection->sync(model.facts(), model.describe(MainScreenModel::Wording::statusLine));
    const bool blockNews = blocked && _liftGuardButton->isHidden();
    _liftGuardButton->setVisible(blocked);
    _reconnectNowButton->setVisible(model.canReconnectNow());
    _switchProtocolButton->setVisible(model.canSwitchProtocol());
    // The figures' line has its place; while recovering, what failed stands there instead.
    const bool recovering = model.recovering();
    const bool recoveryNews = recovering && _recoveryLine->isHidden();
    _figures->setVisible(!recovering);
    _recoveryLine->setVisible(recovering);
    _figures->sync();
    _recoveryLine->sync();
    _serverPill->sync();
    _engineToggle->sync();
    // The engine's failure, else why the subscription gave no locations.
    const QString error = model.failureText();
    const bool showError = !error.isEmpty();
    const bool errorNews = showError && (_errorPanel->isHidden() || _errorPanel->text() != error);
    if (showError && controller.lastError())
        _errorPanel->setError(controller.lastError());
    else if (showError)
        _errorPanel->setProblem(controller.subscriptionProblem());
    _errorPanel->setVisible(showError);
    // A notice lives as long as its tunnel; an error shows only once none is left.
    const QString notice =
        controller.status() == VpnStatus::disconnected ? QString() : controller.tunnelExit().notice;
    _notice->setText(notice);
    _notice->setVisible(!notice.isEmpty());
    const bool bannerNews = controller.subExpired() && _expiredBanner->isHidden();
    _expiredBanner->setVisible(controller.subExpired());
    _layoutColumn();
    if (errorNews)
        accessibility::announceAlert(*_errorPanel);
    if (bannerNews)
        accessibility::announceAlert(*_expiredBanner);
    if (blockNews)
        accessibility::announceAlert(*_statusSection);
    if (recoveryNews)
        accessibility::announceAlert(*_recoveryLine);
}

void MainScreen::keyPressEvent(QKeyEvent *event)
{
    // Escape does what the banner's close mark does. Without an expired subscription the key goes
    // to the base class, which leaves it for the parent.
    if (event->key() == Qt::Key_Escape && _context.controller.subExpired()) {
        _context.controller.clearExpiredError();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainScreen::_openServerSelector()
{
    // Before the catalogue the pill says the list is on its way: there is nothing to choose.
    if (!_context.mainModel.hasCatalogue())
        return;
    _context.haptics.light();
    auto *selection = new ServerSelectionScreen(_context);
    QPointer<ModalLayer> layer = ModalLayer::open(*this, selection, _context.clock,
                                                  {Qt::transparent,
                                                   selectorTransition,
                                                   ModalLayer::Motion::riseAndGrow,
                                                   {},
                                                   QStringLiteral("Локации")});
    selection->setOnClose([layer](const std::optional<ServerNode> &) {
        if (layer)
            layer->close();
    });
}

void MainScreen::_act(FailureWording::Action action)
{
    switch (action) {
    case FailureWording::Action::reconnect: _context.mainModel.reconnect(); return;
    case FailureWording::Action::chooseLocation: _openServerSelector(); return;
    case FailureWording::Action::openLog: TaskScope::launch(_showLog()); return;
    }
}

void MainScreen::_logout()
{
    _context.haptics.light();
    auto *question = new SignOutQuestion;
    auto placement = [question](const QSize &layer) {
        const int width = std::min(layer.width() - 2 * 16, SignOutQuestion::preferredWidth);
        const int height = std::min(question->heightForWidth(width), layer.height() - 2 * 16);
        return QRect((layer.width() - width) / 2, (layer.height() - height) / 2, width, height);
    };
    QPointer<ModalLayer> layer = ModalLayer::open(
        *this, question, _context.clock,
        {dialogBarrier, dialogTransition, ModalLayer::Motion::fade, placement, SignOutQuestion::question()});
    QObject::connect(question, &SignOutQuestion::cancelled, layer, &ModalLayer::close);
    // The session stops the tunnel, then forgets the key; the page changes when it is done.
    AccountSession &session = _context.session;
    QObject::connect(question, &SignOutQuestion::confirmed, layer, [layer, &session] {
        layer->close();
        TaskScope::launch(session.signOut());
    });
}

QCoro::Task<> MainScreen::_showLog()
{
    _context.haptics.light();
    const TaskScope::Liveness alive = _tasks.alive();
    const QString log = co_await _context.controller.fetchSingBoxLog();
    if (!alive)
        co_return;
    auto *dialog = new LogDialog(log, _context.clipboard);
    auto placement = [](const QSize &layer) {
        const int width = std::min(layer.width() - 2 * 16, 720);
        const int height = std::min(LogDialog::contentHeight, layer.height() - 2 * 16);
        return QRect((layer.width() - width) / 2, (layer.height() - height) / 2, width, height);
    };
    QPointer<ModalLayer> layer = ModalLayer::open(
        *this, dialog, _context.clock,
        {dialogBarrier, dialogTransition, ModalLayer::Motion::fade, placement, LogDialog::title()});
    QObject::connect(dialog, &LogDialog::closeRequested, layer, &ModalLayer::close);
}

// The shown ones, and while the client recovers "Переподключить сейчас" also while an
// attempt runs and it is hidden: the column does not jump at each attempt.
QList<GlassTextButton *> MainScreen::_actionsWithRoom() const
{
    QList<GlassTextButton *> room;
    for (GlassTextButton *button : {_liftGuardButton, _reconnectNowButton, _switchProtocolButton}) {
        if (!button->isHidden() || (button == _reconnectNowButton && _context.mainModel.recovering()))
            room << button;
    }
    return room;
}

void MainScreen::resizeEvent(QResizeEvent *)
{
    _aurora->setGeometry(rect());
    _layoutColumn();
}

void MainScreen::paintEvent(QPaintEvent *) { QPainter(this).fillRect(rect(), palette::page); }

void MainScreen::_layoutColumn()
{
    const int columnWidth = width() - 2 * sideMargin;

    // Top row: the logo at the left, the log and sign-out buttons at the right.
    const QRect logoRect(sideMargin, topMargin, logoSlot, logoSlot);
    centreOn(_logo, logoRect);
    const int buttonY = topMargin + (logoSlot - GlassIconButton::side) / 2;
    _signOutButton->move(width() - sideMargin - GlassIconButton::side, buttonY);
    _logButton->move(_signOutButton->x() - 10 - GlassIconButton::side, buttonY);

    const int toggleOuterWidth = std::min(toggleWidth, columnWidth) + 2 * EngineToggle::glowRoom;
    const int toggleTop = logoRect.bottom() + 1 + 4 - EngineToggle::glowRoom;
    _engineToggle->setGeometry((width() - toggleOuterWidth) / 2, toggleTop, toggleOuterWidth,
                               _engineToggle->height());
    const int contentTop = toggleTop + EngineToggle::glowRoom + EngineToggle::trackHeight + 8;

    // The block under the switch: orb, state, pill and (maybe) the error, centred in
    // the space left, as much free space below it as above.
    // What shows is asked of isHidden(): the column is laid out before the screen is first
    // shown too, when nothing on it is visible yet.
    const int pillWidth = std::min(pillMaxWidth, columnWidth);
    const int statusHeight = _statusSection->heightForWidth(columnWidth);
    // The figures' line has its room in every state but a block, so the column stays where
    // it is when the tunnel comes up; while recovering, what failed stands in it. Under it,
    // the ways on that the state offers, side by side where they fit (while the guard
    // blocks, its way out alone: no tunnel, no figures).
    const int lineHeight = _context.mainModel.blocked() ? 0 : _figures->sizeHint().height();
    constexpr int lineToActions = 8;
    constexpr int actionGap = 8;
    const QList<GlassTextButton *> actions = _actionsWithRoom();
    int rowWidth = 0;
    for (const GlassTextButton *button : actions)
        rowWidth += (rowWidth > 0 ? actionGap : 0) + button->sizeHint().width();
    const bool oneRow = rowWidth <= columnWidth;
    const int rows = oneRow ? std::min<int>(int(actions.size()), 1) : int(actions.size());
    const int actionsHeight =
        rows > 0 ? lineToActions + rows * GlassTextButton::buttonHeight + (rows - 1) * actionGap : 0;
    const int underStatusHeight = lineHeight + actionsHeight;
    constexpr int orbToStatus = 2;
    constexpr int statusToPill = 10;
    constexpr int pillToError = 10;
    const int bannerHeight = !_expiredBanner->isHidden() ? _expiredBanner->heightForWidth(pillWidth) : 0;
    const int bottom = height() - bottomMargin - (bannerHeight > 0 ? bannerHeight + 12 : 0);
    // A window too short for the whole column (a small screen at a high scale) tightens
    // the orb first, so nothing below it is cut off or overlaps.
    const int belowOrb =
        orbToStatus + statusHeight + underStatusHeight + statusToPill + ServerPill::pillHeight;
    // Under the pill: the last error while disconnected, else the tunnel's notice.
    QWidget *underPill = !_errorPanel->isHidden() ? static_cast<QWidget *>(_errorPanel)
                         : !_notice->isHidden()   ? static_cast<QWidget *>(_notice)
                                                  : nullptr;
    const int errorNeeded = underPill ? underPill->heightForWidth(pillWidth) : 0;
    // At the least a line, and for the error its action with it: the orb gives way first.
    const int errorLeast = underPill ? std::max(36, underPill->minimumSizeHint().height()) : 0;
    const int errorWanted = underPill ? pillToError + std::min(errorNeeded, errorLeast) : 0;
    const int orbSlot = std::clamp(bottom - contentTop - belowOrb - errorWanted,
                                   int(ConnectionOrb::smallestSide), int(ConnectionOrb::side));
    _orb->setSide(orbSlot);
    const int blockWithoutError = orbSlot + belowOrb;
    int errorHeight = 0;
    if (underPill) {
        const int room = bottom - contentTop - blockWithoutError - pillToError;
        errorHeight = std::clamp(errorNeeded, 0, std::max(room, errorLeast));
    }
    const int block = blockWithoutError + (errorHeight > 0 ? pillToError + errorHeight : 0);
    const int free = std::max(0, bottom - contentTop - block);
    int y = contentTop + free / 2;

    const QRect orbRect((width() - orbSlot) / 2, y, orbSlot, orbSlot);
    centreOn(_orb, orbRect);
    y += orbSlot + orbToStatus;
    _statusSection->setGeometry(sideMargin, y, columnWidth, statusHeight);
    y += statusHeight;
    _figures->setGeometry(sideMargin, y, columnWidth, lineHeight);
    _recoveryLine->setGeometry(sideMargin, y, columnWidth, lineHeight);
    // The shown ones, centred, from the top of the room the ways on have.
    int shownWidth = 0;
    for (const GlassTextButton *button : actions)
        if (!button->isHidden())
            shownWidth +=
                (shownWidth > 0 ? actionGap : 0) + std::min(button->sizeHint().width(), columnWidth);
    int actionX = (width() - shownWidth) / 2;
    int actionY = y + lineHeight + lineToActions;
    for (GlassTextButton *button : actions) {
        if (button->isHidden())
            continue;
        const int buttonWidth = std::min(button->sizeHint().width(), columnWidth);
        if (oneRow) {
            button->setGeometry(actionX, actionY, buttonWidth, GlassTextButton::buttonHeight);
            actionX += buttonWidth + actionGap;
        } else {
            button->setGeometry((width() - buttonWidth) / 2, actionY, buttonWidth,
                                GlassTextButton::buttonHeight);
            actionY += GlassTextButton::buttonHeight + actionGap;
        }
    }
    y += underStatusHeight + statusToPill;
    _serverPill->setGeometry((width() - pillWidth) / 2, y, pillWidth, ServerPill::pillHeight);
    y += ServerPill::pillHeight + pillToError;
    if (errorHeight > 0)
        underPill->setGeometry((width() - pillWidth) / 2, y, pillWidth, errorHeight);
    if (bannerHeight > 0)
        _expiredBanner->setGeometry((width() - pillWidth) / 2, height() - bottomMargin - bannerHeight,
                                    pillWidth, bannerHeight);
}
