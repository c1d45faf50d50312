#include "screens/main_screen_model.h"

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
    for (AnimationController *animation : {_pulse.get(), _ripple.get(), _shutdown.get()})
        QObject::connect(animation, &AnimationController::valueChanged, this, &MainScreenModel::lookChanged);
    QObject::connect(&_controller, &VpnController::statusChanged, this, &MainScreenModel::_followStatus);
    QObject::connect(&_controller, &VpnController::engineChanged, this, &MainScreenModel::lookChanged);
    QObject::connect(&_controller, &VpnController::trafficStalledChanged, this,
                     &MainScreenModel::lookChanged);
    QObject::connect(&_controller, &VpnController::guardChanged, this, &MainScreenModel::lookChanged);
    QObject::connect(&_controller, &VpnController::tunnelClosing, this, [this] { _shutdown->forward(0.0); });
    QObject::connect(&_controller, &VpnController::tunnelClosed, this,
                     [this] { _shutdown->animateTo(0.0, 460ms, curves::easeOut()); });
    // A tunnel taken over from an earlier run is up from the start.
    if (_controller.status() == VpnStatus::connected)
        _pulse->repeatBackAndForth();
}

MainScreenModel::~MainScreenModel() = default;

QString MainScreenModel::describe(VpnStatus status, const TunnelExit &exit, bool stalled, bool blocked,
                                  Wording wording)
{
    const bool tray = wording == Wording::trayTooltip;
    const ServerNode &server = exit.server;
    // A shared node outside the catalogue has no code: its name stands in.
    const QString &shortName = server.code().isEmpty() ? server.name() : server.code();
    QString sentence;
    switch (status) {
    case VpnStatus::disconnected:
        sentence = blocked ? blockedSentence() : QStringLiteral("Соединение не защищено");
        break;
    case VpnStatus::connecting:
        sentence = tray ? QStringLiteral("Подключаемся к ") + server.name() + u'…'
                        : QStringLiteral("Строим туннель через ") + shortName;
        break;
    case VpnStatus::connected:
        if (stalled)
            sentence = tray ? QStringLiteral("Нет связи через туннель (") + server.name() + u')'
                            : QStringLiteral("Трафик не идёт через ") + server.title();
        else if (!exit.listed)
            sentence =
                tray ? QStringLiteral("Защищено через ") + server.title() +
                           QStringLiteral(" — этой локации больше нет в подписке")
                     : QStringLiteral("Через ") + server.name() + QStringLiteral(" — больше не в подписке");
        else
            sentence = QStringLiteral("Защищено через ") + server.title();
        break;
    case VpnStatus::disconnecting:
        sentence =
            tray ? QStringLiteral("Отключаемся…") : QStringLiteral("Закрываем туннель через ") + shortName;
        break;
    }
    return tray ? QStringLiteral("Lumiva VPN — ") + sentence : sentence;
}

QString MainScreenModel::describe(Wording wording) const
{
    return describe(_controller.status(), _controller.tunnelExit(), stalled(), blocked(), wording);
}

bool MainScreenModel::stalled() const
{
    return _controller.status() == VpnStatus::connected && _controller.trafficStalled();
}

bool MainScreenModel::blocked() const { return _controller.blockedWithoutTunnel(); }

bool MainScreenModel::hasCatalogue() const
{
    const QList<ServerNode> servers = _controller.servers();
    return servers.size() != 1 || servers.first().id() != ServerNode::placeholder().id();
}

void MainScreenModel::toggle()
{
    // Connect and disconnect tap as their states begin; a cancel has no state of its own.
    if (_controller.status() == VpnStatus::connecting)
        _haptics.medium();
    TaskScope::launch(_controller.toggle());
}

void MainScreenModel::setEngine(EngineType engine)
{
    if (engine == _controller.engine())
        return;
    _haptics.light();
    TaskScope::launch(_controller.setEngine(engine));
}

bool MainScreenModel::signedIn() const { return _controller.token().has_value(); }

void MainScreenModel::reconnect()
{
    const VpnStatus status = _controller.status();
    const bool dropped = status == VpnStatus::disconnected && signedIn();
    if (dropped || stalled())
        TaskScope::launch(_controller.connect());
}

void MainScreenModel::liftGuard()
{
    _haptics.light();
    TaskScope::launch(_controller.liftGuard());
}

void MainScreenModel::_stopPulse() { _pulse->setValue(0.0); }

void MainScreenModel::_followStatus(VpnStatus status)
{
    switch (status) {
    case VpnStatus::disconnected:
        _stopPulse();
        _ripple->setValue(0.0);
        break;
    case VpnStatus::connecting:
        _haptics.medium();
        _shutdown->setValue(0.0);
        _pulse->repeatBackAndForth();
        break;
    case VpnStatus::connected:
        _haptics.heavy();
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
    emit lookChanged();
}
