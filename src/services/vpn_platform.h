#pragma once

#include "services/runner_failure.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <variant>

class Clock;

// The tunnel runner as the controller sees it. State events are texts:
// "connecting", "connected", "disconnected" or "error:" + message; they are
// delivered to listeners asynchronously and in order.
class VpnPlatform : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~VpnPlatform() override = default;

    // The child-process runner beside the client's executable.
    static std::unique_ptr<VpnPlatform> create(Clock &clock);

    virtual QCoro::Task<RunnerResult> connectVless(QString config) = 0;
    virtual QCoro::Task<RunnerResult> connectAwg(QString conf) = 0;
    virtual QCoro::Task<RunnerResult> disconnect() = 0;
    // The whole log, or why it could not be read.
    virtual QCoro::Task<std::variant<QString, RunnerFailure>> getLog() = 0;

signals:
    // The channel `stateEvents`: one text per event.
    void stateEvent(const QString &event);
    // An error notified on the channel itself (not an "error:" event).
    void stateChannelError(const QString &error);
};
