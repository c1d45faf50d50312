#pragma once

#include "engine/engine_runner.h"
#include "support/wait_list.h"

#include <QList>
#include <QStringList>

// A scripted runner: records every call, answers with the results set up front, and tells
// whatever the test asks for of the engine.
class FakeRunner : public EngineRunner {
    Q_OBJECT
public:
    // The commands: "start", "stop", "stopProtecting", "log", "configureGuard", "unblock".
    QStringList calls;
    QList<EngineRequest> starts;
    EngineOutcome startResult;
    std::variant<QString, EngineFailure> logResult = QString();
    bool stopNeverCompletes = false;
    // While set, stops wait at `stopGate` until the test opens it, as a real engine takes
    // its time to go.
    bool holdStops = false;
    WaitList stopGate;
    std::optional<QString> adoptNote; // what adopt() gives
    // While set, adopt() waits at `adoptGate` until the test opens it: the look for an
    // engine an earlier run left up takes its time, as the engine service's answer does.
    bool holdAdopt = false;
    WaitList adoptGate;
    EngineState current; // what state() answers
    // The TUN device the harness's "connected" names.
    std::optional<TunnelInterface> tunnel;
    // What guard() answers; set it through setGuard to tell the controller.
    GuardStatus guardStatus;
    // The settings each configureGuard asked for: allow-LAN, lockdown.
    QList<std::pair<bool, bool>> guardSettings;
    // What configureGuard and unblock answer; a refusal changes nothing, otherwise the
    // guard takes the settings (or lifts) and says so, as the engine service does. Without
    // an available guard they refuse as every runner without the service does.
    EngineOutcome guardResult;

    // The engine's state moved (queued to the controller, as the runners send it).
    void tell(EngineState state);
    void fail(EngineFailure failure);
    void setGuard(GuardStatus guard);

    QCoro::Task<EngineOutcome> start(EngineRequest request) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> stopProtecting() override;
    QCoro::Task<std::variant<QString, EngineFailure>> log() override;
    QCoro::Task<std::optional<QString>> adopt() override;
    EngineState state() const override { return current; }
    GuardStatus guard() const override { return guardStatus; }
    QCoro::Task<EngineOutcome> configureGuard(bool allowLan, bool lockdown) override;
    QCoro::Task<EngineOutcome> unblock() override;

private:
    QCoro::Task<> _stopAs(QString call);
};

// Failures as tests write them.
namespace engine_failures {
EngineFailure exited(int code, const QString &lastWords = {});
EngineFailure of(EngineFailure::Kind kind, const QString &detail = {});
} // namespace engine_failures
