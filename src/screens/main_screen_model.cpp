/*
 * Turns the controller's state into what the main screen and the tray show, and passes the user's
 * actions back to the controller. The questions about state are answered from the controller on
 * each call; only the last shown status is remembered, so that haptics and animations run once per
 * change. A recovery is shown as connecting even while the controller still reports a connected
 * tunnel, so code here must choose between shownStatus() and the raw status with care. Actions are
 * launched as tasks, and their outcome comes back through the controller's signals.
 */
#include "screens/main_screen_model.h"

#include "controllers/failure_wording.h"

#include "controllers/protocol_chain.h"
#include "controllers/vpn_controller.h"
#include "platform/haptics.h"
#include "support/curves.h"
#include "support/task_scope.h"

using namespace std::chrono_literals;

MainScreenModel::MainScreenModel(VpnController &controller, Haptics &haptics, QObject *parent)
    : QObject(parent),
      _controller(controller),
      _haptics(haptics),
      _pulse(std::make_unique<AnimationController>(controller.clock(), 3s)),
      _ripple(std::make_unique<AnimationController>(controller.clock(), 900ms)),
      _shutdown(std::make_unique<AnimationController>(controller.clock(), 860ms))
{
    // Each animation step asks for a repaint through the same signal as a change of state, so a
    // view needs only lookChanged to stay current.
    for (AnimationController *animation : {_pulse.get(), _ripple.get(), _shutdown.get()})
        QObject::connect(animation, &AnimationController::valueChanged, this, &MainScreenModel::lookChanged);
    // The shown status depends on both the status and the recovery, so either signal may change
    // it. The handler drops the calls that change nothing.
    QObject::connect(&_controller, &VpnController::statusChanged, this, &MainScreenModel::_followShownStatus);
    QObject::connect(&_controller, &VpnController::recoveryChanged, this,
                     &MainScreenModel::_followShownStatus);
    // The engine, a stall and the guard alter the look but not the shown status, so they skip the
    // haptics and animation changes.
    QObject::connect(&_controller, &VpnController::engineChanged, this, &MainScreenModel::lookChanged);
    QObject::connect(&_controller, &VpnController::trafficStalledChanged, this,
                     &MainScreenModel::lookChanged);
    QObject::connect(&_controller, &VpnController::guardChanged, this, &MainScreenModel::lookChanged);
    QObject::connect(&_controller, &VpnController::tunnelClosing, this, [this] { _shutdown->forward(0.0); });
    // Runs back from wherever the closing animation has got to, so a quick close does not jump.
    QObject::connect(&_controller, &VpnController::tunnelClosed, this,
                     [this] { _shutdown->animateTo(0.0, 460ms, curves::easeOut()); });
    // A tunnel taken over from an earlier run is up from the start.
    _shown = shownStatus();
    // The shown status was stored directly, without _followShownStatus, so a tunnel found already
    // up pulses but gives no haptic and no ripple.
    if (_shown == VpnStatus::connected)
        _pulse->repeatBackAndForth();
}

MainScreenModel::~MainScreenModel() = default;

// Names the protocol only when it is not the engine's first choice. With bunkerVless, vless gives
// an empty string and awg gives " · " and its name; with another engine, awg and wireguard are the
// silent ones. The separator is included so that callers can append the result as it is.
QString MainScreenModel::carrierNote(EngineType engine, std::optional<LinkFamily> carrier)
{
    if (!carrier)
        return {};
    const bool firstChoice = engine == EngineType::bunkerVless
                                 ? *carrier == LinkFamily::vless
                                 : *carrier == LinkFamily::awg || *carrier == LinkFamily::wireguard;
    return firstChoice ? QString() : QStringLiteral(" · ") + protocol_chain::nameOf(*carrier);
}

// Depends on nothing but its arguments, so a sentence can be had for any combination of facts.
// Within each status the order of the branches decides which fact wins.
QString MainScreenModel::describe(const Facts &facts, Wording wording)
{
    // Every wording except the status line counts as tray text, including those without the
    // tooltip's prefix.
    const bool tray = wording != Wording::statusLine;
    const ServerNode &server = facts.exit.server;
    // Before the catalogue the exit is the placeholder: no location is named, none invented.
    const bool named = !server.isPlaceholder();
    // A shared node outside the catalogue has no code: its name stands in.
    const QString &shortName = server.code().isEmpty() ? server.name() : server.code();
    const QString through = server.title() + carrierNote(facts.engine, facts.exit.carrier);
    QString sentence;
    switch (facts.status) {
    case VpnStatus::disconnected:
        sentence = facts.blocked ? blockedSentence() : QStringLiteral("Соединение не защищено");
        break;
    case VpnStatus::connecting:
        // While the client recovers with no tunnel up the guard cuts the machine off, which
        // it says; otherwise the protocol being tried is named too: it may be another.
        if (facts.recovering && facts.cutOff)
            sentence = blockedSentence();
        else if (facts.recovering && !named)
            sentence = QStringLiteral("Восстанавливаем соединение") +
                       (tray ? QString() : carrierNote(facts.engine, facts.exit.carrier));
        else if (facts.recovering)
            sentence = tray ? QStringLiteral("Восстанавливаем соединение (") + server.name() + u')'
                            : QStringLiteral("Восстанавливаем соединение через ") + server.name() +
                                  carrierNote(facts.engine, facts.exit.carrier);
        // The connect fetches the locations first.
        else if (!named)
            sentence = tray ? QStringLiteral("Подключаемся…") : QStringLiteral("Загружаем список локаций…");
        else
            sentence = tray ? QStringLiteral("Подключаемся к ") + server.name() + u'…'
                            : QStringLiteral("Строим туннель через ") + shortName;
        break;
    // A stall is tested before the missing subscription entry: a named server that is both stalled
    // and unlisted is reported as stalled. Unnamed exits are dealt with first, so the
    // placeholder's name never gets into a sentence.
    case VpnStatus::connected:
        if (facts.stalled && !named)
            sentence = tray ? QStringLiteral("Нет связи через туннель")
                            : QStringLiteral("Трафик не идёт через туннель");
        else if (!named)
            sentence = QStringLiteral("Защищено") + carrierNote(facts.engine, facts.exit.carrier);
        else if (facts.stalled)
            sentence = tray ? QStringLiteral("Нет связи через туннель (") + server.name() + u')'
                            : QStringLiteral("Трафик не идёт через ") + server.title();
        else if (!facts.exit.listed)
            sentence =
                tray ? QStringLiteral("Защищено через ") + through +
                           QStringLiteral(" — этой локации больше нет в подписке")
                     : QStringLiteral("Через ") + server.name() + QStringLiteral(" — больше не в подписке");
        else
            sentence = QStringLiteral("Защищено через ") + through;
        break;
    case VpnStatus::disconnecting:
        sentence = tray    ? QStringLiteral("Отключаемся…")
                   : named ? QStringLiteral("Закрываем туннель через ") + shortName
                           : QStringLiteral("Закрываем туннель");
        break;
    }
    // Only the tooltip carries the application's name; the other tray wording gets the bare
    // sentence.
    return wording == Wording::trayTooltip ? QStringLiteral("Lumiva VPN — ") + sentence : sentence;
}

QString MainScreenModel::describe(Wording wording) const { return describe(facts(), wording); }

// The status in here is the shown one, while cutOff is worked out from the raw one. When a
// recovery starts on a tunnel that is still connected, status is connecting but cutOff is false,
// so the sentence speaks of restoring the connection and not of a block.
MainScreenModel::Facts MainScreenModel::facts() const
{
    return {.status = shownStatus(),
            .exit = _controller.tunnelExit(),
            .engine = _controller.engine(),
            .stalled = stalled(),
            .blocked = blocked(),
            .recovering = recovering(),
            .cutOff = _controller.guard().holding && _controller.status() != VpnStatus::connected};
}

VpnStatus MainScreenModel::shownStatus() const
{
    return recovering() ? VpnStatus::connecting : _controller.status();
}

bool MainScreenModel::recovering() const
{
    // The status is the truth about the tunnel: a recovery means nothing once it is closing
    // or closed.
    const VpnStatus status = _controller.status();
    return _controller.recovery().active &&
           (status == VpnStatus::connecting || status == VpnStatus::connected);
}

// Built on the shown status, so it is false during a recovery: stalled() and recovering() are
// never true together, and reconnectNow relies on that to pick its path.
bool MainScreenModel::stalled() const
{
    return shownStatus() == VpnStatus::connected && _controller.trafficStalled();
}

bool MainScreenModel::blocked() const { return _controller.blockedWithoutTunnel(); }

// During a recovery this holds only while a next attempt is scheduled, since there is no wait to
// cut short while one runs. A stall without a recovery always qualifies.
bool MainScreenModel::canReconnectNow() const
{
    return (recovering() && _controller.recovery().nextAttemptAtMs) || stalled();
}

bool MainScreenModel::canSwitchProtocol() const
{
    return (recovering() || stalled()) && _controller.recovery().canSwitchProtocol;
}

// Empty unless the controller is really disconnected, so an old error does not show over a new
// attempt. A connection error takes precedence over the subscription's problem.
QString MainScreenModel::failureText() const
{
    if (_controller.status() != VpnStatus::disconnected)
        return {};
    if (const ConnectionError &error = _controller.lastError())
        return FailureWording::of(error).sentence();
    return _controller.subscriptionProblem().text();
}

// A list with the placeholder as its single entry means that no catalogue has arrived. The size is
// tested first, so first() is never called on an empty list.
bool MainScreenModel::hasCatalogue() const
{
    const QList<ServerNode> servers = _controller.servers();
    return servers.size() != 1 || !servers.first().isPlaceholder();
}

void MainScreenModel::toggle()
{
    // Connect and disconnect tap as their states begin; a cancel has no state of its own.
    const VpnStatus status = _controller.status();
    if (status == VpnStatus::connecting)
        _haptics.medium();
    // In these two states a toggle means stop. The signal goes out before the task starts, so
    // directly connected listeners hear of the request ahead of the status changes it causes.
    if (status == VpnStatus::connecting || status == VpnStatus::connected)
        emit stopAsked();
    TaskScope::launch(_controller.toggle());
}

void MainScreenModel::setEngine(EngineType engine)
{
    // Choosing the current engine again gives no haptic and starts no task.
    if (engine == _controller.engine())
        return;
    _haptics.light();
    TaskScope::launch(_controller.setEngine(engine));
}

bool MainScreenModel::signedIn() const { return _controller.token().has_value(); }

// Connects only after a drop with a user still signed in, or over a stalled tunnel; in other
// states the call does nothing. It gives no haptic of its own, since reconnectNow has already
// given one when it comes through here.
void MainScreenModel::reconnect()
{
    const VpnStatus status = _controller.status();
    const bool dropped = status == VpnStatus::disconnected && signedIn();
    if (dropped || stalled())
        TaskScope::launch(_controller.connect());
}

void MainScreenModel::reconnectNow()
{
    // Asked again here because the state may have moved on since the button was shown.
    if (!canReconnectNow())
        return;
    _haptics.light();
    // A tunnel without traffic and no recovery under way is one nothing brings back by
    // itself: it is connected anew.
    if (recovering())
        TaskScope::launch(_controller.reconnectNow());
    else
        reconnect();
}

void MainScreenModel::switchProtocol()
{
    if (!canSwitchProtocol())
        return;
    _haptics.light();
    TaskScope::launch(_controller.switchProtocol());
}

void MainScreenModel::liftGuard()
{
    _haptics.light();
    TaskScope::launch(_controller.liftGuard());
}

void MainScreenModel::_stopPulse() { _pulse->setValue(0.0); }

// Acts only when the shown status differs from the stored one. If a recovery starts on a connected
// tunnel, the shown status goes to connecting with one haptic; when the raw status then becomes
// connecting too, nothing repeats.
void MainScreenModel::_followShownStatus()
{
    const VpnStatus shown = shownStatus();
    if (shown == _shown)
        return;
    // Stored before the animations and signals below, so a nested call made by one of their
    // listeners finds nothing new and returns.
    _shown = shown;
    switch (shown) {
    case VpnStatus::disconnected:
        _stopPulse();
        _ripple->setValue(0.0);
        break;
    case VpnStatus::connecting:
        _haptics.medium();
        // A new connect may begin while the closing animation is still running back, so its
        // remains are cleared.
        _shutdown->setValue(0.0);
        _pulse->repeatBackAndForth();
        break;
    case VpnStatus::connected:
        _haptics.heavy();
        // A pulse already running since connecting is left alone; restarting it would make the
        // glow jump.
        if (!_pulse->isAnimating())
            _pulse->repeatBackAndForth();
        _ripple->setValue(0.0);
        _ripple->forward();
        break;
    case VpnStatus::disconnecting:
        _haptics.medium();
        if (!_pulse->isAnimating())
            _pulse->repeatBackAndForth();
        break;
    }
    // Sent after the animations are set, so listeners read the values that belong to the new
    // status.
    emit lookChanged();
    emit shownStatusChanged(shown);
}
