#pragma once

#include "engine/engine_failure.h"
#include "engine/engine_request.h"
#include "engine/engine_state.h"
#include "engine/guard_status.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>
#include <variant>

// Whatever runs sing-box for the client: sing-box as a child of this process
// (SingBoxRunner), or lumiva-vpn-service (ServiceEngineRunner); ChosenRunner picks one at
// every start. What happens to an engine once asked for comes as signals, queued and in
// order: `stateChanged` to starting and to running, or `failed`. A runner's own stop sends
// nothing; the caller knows.
class EngineRunner : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~EngineRunner() override = default;

    // An engine for `request`, in place of whatever runs (which stops first). Completes
    // once the engine has been started or its attempt has ended; a failure returned here
    // comes before any signal of this attempt, and none follows it.
    virtual QCoro::Task<EngineOutcome> start(EngineRequest request) = 0;
    // Stops the engine, if one runs for this client; completes once it is gone, or the
    // runner's own bound has passed. The guard, where there is one, holds on: a reconnect,
    // a move to another location or an engine switch never opens the machine in between.
    virtual QCoro::Task<> stop() = 0;
    // The user's word: the engine stops and the guard lifts with it, unless lockdown keeps
    // the block. Without a guard, the same as stop().
    virtual QCoro::Task<> stopProtecting();
    // The engine's log, or why it could not be read.
    virtual QCoro::Task<std::variant<QString, EngineFailure>> log() = 0;
    // Takes over an engine that an earlier run of the client left up once it had reported
    // its start: its note; none when there is none to take (one left still starting is
    // stopped). Its end, unless asked for, is a failure.
    virtual QCoro::Task<std::optional<QString>> adopt() = 0;
    // The client goes away, the tunnel stays: the running engine is let go, still running.
    virtual void leaveRunning() {}
    virtual EngineState state() const = 0;

    // The guard that keeps traffic inside the tunnel: the engine service's. Where sing-box
    // runs in the client's own process there is none, and these refuse.
    virtual GuardStatus guard() const { return {}; }
    virtual QCoro::Task<EngineOutcome> configureGuard(bool allowLan, bool lockdown);
    // Lifts the guard now, lockdown and all: the user's way out of a block.
    virtual QCoro::Task<EngineOutcome> unblock();

signals:
    // The engine's state moved: to starting and to running; to idle only when another hand
    // stopped it (another connection of the same owner, an administrator).
    void stateChanged(const EngineState &state);
    // The engine ended, or never came up, without being asked to; the state is idle.
    void failed(const EngineFailure &failure);
    void guardChanged(const GuardStatus &guard);
};
