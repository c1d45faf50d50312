#pragma once

#include "engine/engine_runner.h"

#include <QList>
#include <QStringList>

// A scripted runner: records every call, answers with the results set up front, and tells
// whatever the test asks for of the engine.
class FakeRunner : public EngineRunner {
    Q_OBJECT
public:
    QStringList calls; // the commands: "start", "stop", "log"
    QList<EngineRequest> starts;
    EngineOutcome startResult;
    std::variant<QString, EngineFailure> logResult = QString();
    bool stopNeverCompletes = false;
    std::optional<QString> adoptNote; // what adopt() gives
    EngineState current;              // what state() answers
    // The TUN device the harness's "connected" names.
    std::optional<TunnelInterface> tunnel;

    // The engine's state moved (queued to the controller, as the runners send it).
    void tell(EngineState state);
    void fail(EngineFailure failure);

    QCoro::Task<EngineOutcome> start(EngineRequest request) override;
    QCoro::Task<> stop() override;
    QCoro::Task<std::variant<QString, EngineFailure>> log() override;
    QCoro::Task<std::optional<QString>> adopt() override;
    EngineState state() const override { return current; }
};

// Failures as tests write them.
namespace engine_failures {
EngineFailure exited(int code, const QString &lastWords = {});
EngineFailure of(EngineFailure::Kind kind, const QString &detail = {});
} // namespace engine_failures
