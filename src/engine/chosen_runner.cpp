#include "engine/chosen_runner.h"

#include "engine/service_engine_runner.h"
#include "engine/service_message.h"
#include "engine/sing_box_runner.h"
#include "support/clock.h"

#include <QDebug>

using namespace std::chrono_literals;

namespace {

// A service started by its socket's first connection may take a moment to greet.
constexpr auto greetingPatience = 2s;
// After a greeting that did not come, the service is left alone for 10 s, then twice as
// long after each further one, up to 5 minutes.
constexpr qint64 firstProbePauseMs = 10000;
constexpr qint64 longestProbePauseMs = 300000;

} // namespace

ChosenRunner::ChosenRunner(Clock &clock, QString serviceAddress, QObject *parent)
    : EngineRunner(parent),
      _clock(clock),
      _serviceAddress(std::move(serviceAddress)),
      _local(std::make_unique<SingBoxRunner>(clock, SingBoxRunner::Options::forClient()))
{
    _relay(_local.get());
    if (_serviceAddress != QLatin1String("off")) {
        _service = std::make_unique<ServiceEngineRunner>(clock, _serviceAddress);
        _relay(_service.get());
        QObject::connect(_service.get(), &EngineRunner::guardChanged, this, &EngineRunner::guardChanged);
    }
}

ChosenRunner::~ChosenRunner() = default;

std::unique_ptr<ChosenRunner> ChosenRunner::forClient(Clock &clock)
{
    return std::make_unique<ChosenRunner>(
        clock, qEnvironmentVariable("LUMIVA_SERVICE_ADDRESS", service_message::defaultAddress()));
}

void ChosenRunner::_relay(EngineRunner *from)
{
    // Only the current runner speaks for the engine; the other one has none running.
    QObject::connect(from, &EngineRunner::stateChanged, this, [this, from](const EngineState &state) {
        if (from == _current)
            emit stateChanged(state);
    });
    QObject::connect(from, &EngineRunner::failed, this, [this, from](const EngineFailure &failure) {
        if (from == _current)
            emit failed(failure);
    });
}

void ChosenRunner::_use(EngineRunner *runner, const QString &why)
{
    if (runner == _current)
        return;
    _current = runner;
    if (runner == _service.get()) {
        qInfo().noquote() << "sing-box runs in lumiva-vpn-service at" << _serviceAddress;
        return;
    }
    qInfo().noquote() << "sing-box runs in this process:" << why;
    _local->addLogNote(QStringLiteral("sing-box runs in this process: ") + why);
}

QCoro::Task<> ChosenRunner::_choose()
{
    const TaskScope::Liveness alive = _scope.alive();
    if (_choosing) {
        co_await _chosen.wait();
        co_return;
    }
    if (!_service) {
        _use(_local.get(), QStringLiteral("LUMIVA_SERVICE_ADDRESS is off"));
        co_return;
    }
    if (_service->met()) {
        _use(_service.get(), {});
        co_return;
    }
    if (_clock.nowMs() < _nextProbeMs) {
        _use(_local.get(),
             QStringLiteral("lumiva-vpn-service at %1 did not greet in time").arg(_serviceAddress));
        co_return;
    }
    _choosing = true;
    const qint64 began = _clock.nowMs();
    const std::optional<QString> error = co_await _service->meet(greetingPatience);
    if (!alive)
        co_return;
    _choosing = false;
    if (!error) {
        _probePauseMs = 0;
        _use(_service.get(), {});
    } else {
        // A socket that is not there, or refuses, answers at once; only silence is waited on.
        if (_clock.nowMs() - began >= qint64(greetingPatience.count()) / 2) {
            _probePauseMs =
                _probePauseMs == 0 ? firstProbePauseMs : std::min(_probePauseMs * 2, longestProbePauseMs);
            _nextProbeMs = _clock.nowMs() + _probePauseMs;
        }
        _use(_local.get(),
             QStringLiteral("lumiva-vpn-service does not answer at %1: %2").arg(_serviceAddress, *error));
    }
    _chosen.resumeAll(true);
}

QCoro::Task<EngineOutcome> ChosenRunner::start(EngineRequest request)
{
    const TaskScope::Liveness alive = _scope.alive();
    EngineRunner *before = _current;
    co_await _choose();
    if (!alive)
        co_return std::nullopt;
    // An engine the other runner still has goes first: two would fight over the routes.
    if (before && before != _current)
        co_await before->stop();
    if (!alive)
        co_return std::nullopt;
    co_return co_await _current->start(std::move(request));
}

QCoro::Task<> ChosenRunner::stop()
{
    if (_current)
        co_await _current->stop();
}

QCoro::Task<> ChosenRunner::stopProtecting()
{
    if (_current)
        co_await _current->stopProtecting();
}

QCoro::Task<std::variant<QString, EngineFailure>> ChosenRunner::log()
{
    if (_current != _service.get() || !_service)
        co_return co_await _local->log();
    const TaskScope::Liveness alive = _scope.alive();
    std::variant<QString, EngineFailure> log = co_await _service->log();
    if (!alive)
        co_return log;
    if (QString *text = std::get_if<QString>(&log))
        text->prepend(QStringLiteral("[client] sing-box runs in lumiva-vpn-service\n"));
    co_return log;
}

QCoro::Task<std::optional<QString>> ChosenRunner::adopt()
{
    const TaskScope::Liveness alive = _scope.alive();
    co_await _choose();
    if (!alive)
        co_return std::nullopt;
    co_return co_await _current->adopt();
}

void ChosenRunner::leaveRunning()
{
    if (_current)
        _current->leaveRunning();
}

EngineState ChosenRunner::state() const { return _current ? _current->state() : EngineState{}; }

// As the service last told it: a service that went away left its rules in force.
GuardStatus ChosenRunner::guard() const { return _service ? _service->guard() : GuardStatus{}; }

QCoro::Task<EngineOutcome> ChosenRunner::configureGuard(bool allowLan, bool lockdown)
{
    const TaskScope::Liveness alive = _scope.alive();
    co_await _choose();
    if (!alive || !_service || !_service->met())
        co_return co_await EngineRunner::configureGuard(allowLan, lockdown);
    co_return co_await _service->configureGuard(allowLan, lockdown);
}

QCoro::Task<EngineOutcome> ChosenRunner::unblock()
{
    const TaskScope::Liveness alive = _scope.alive();
    co_await _choose();
    if (!alive || !_service || !_service->met())
        co_return co_await EngineRunner::unblock();
    co_return co_await _service->unblock();
}
