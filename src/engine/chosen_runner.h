#pragma once

#include "engine/engine_runner.h"
#include "support/task_scope.h"
#include "support/wait_list.h"

#include <QString>
#include <memory>

class Clock;
class ServiceEngineRunner;
class SingBoxRunner;

// The runner the client uses, chosen again at every start: lumiva-vpn-service when it
// answers at its address, else sing-box in this process (the demo, development, a machine
// without the service). It says in the log which it is, once for each change. A service
// that let its greeting's time pass is not asked again for a growing while, so a hung one
// does not hold up every connect; one that is simply not there costs nothing.
class ChosenRunner : public EngineRunner {
    Q_OBJECT
public:
    // `serviceAddress`: where the service listens; "off" for sing-box in this process always.
    ChosenRunner(Clock &clock, QString serviceAddress, QObject *parent = nullptr);
    ~ChosenRunner() override;

    // The client's: the service at LUMIVA_SERVICE_ADDRESS ("off", or unset for its usual
    // address).
    static std::unique_ptr<ChosenRunner> forClient(Clock &clock);

    QCoro::Task<EngineOutcome> start(EngineRequest request) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> stopProtecting() override;
    QCoro::Task<std::variant<QString, EngineFailure>> log() override;
    QCoro::Task<std::optional<QString>> adopt() override;
    void leaveRunning() override;
    EngineState state() const override;
    // The service's guard, whichever runner runs the engine: it is the machine's.
    GuardStatus guard() const override;
    QCoro::Task<EngineOutcome> configureGuard(bool allowLan, bool lockdown) override;
    QCoro::Task<EngineOutcome> unblock() override;

private:
    // Meets the service when it may answer, and makes the answer the current runner.
    QCoro::Task<> _choose();
    void _use(EngineRunner *runner, const QString &why);
    void _relay(EngineRunner *from);

    Clock &_clock;
    const QString _serviceAddress;
    std::unique_ptr<SingBoxRunner> _local;
    std::unique_ptr<ServiceEngineRunner> _service; // none with the address off
    EngineRunner *_current = nullptr;
    bool _choosing = false;
    WaitList _chosen;
    qint64 _nextProbeMs = 0; // a hung service is asked again from then on
    qint64 _probePauseMs = 0;
    TaskScope _scope;
};
