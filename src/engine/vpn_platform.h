#pragma once

#include "models/vpn_status.h"
#include "engine/link_document.h"
#include "engine/runner_failure.h"
#include "engine/tunnel_interface.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

class Clock;

// The tunnel runner as the controller sees it. State events are texts:
// "connecting", "connected", "disconnected" or "error:" + message; they are
// delivered to listeners asynchronously and in order. An engine that ends without
// being asked to, before or after its start, is an "error:" event.
class VpnPlatform : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~VpnPlatform() override = default;

    // The child-process runner beside the client's executable.
    static std::unique_ptr<VpnPlatform> create(Clock &clock);

    // One connect through `link` for `engine`, a link the controller has read as `read`.
    // The runner in this process hands `read` on to connectVless or connectAwg; the
    // service's sends the engine and the link, since the service builds every
    // configuration itself and takes none from a client.
    virtual QCoro::Task<RunnerResult> connectLink(EngineType engine, QString link, LinkDocument read)
    {
        static_cast<void>(engine);
        static_cast<void>(link);
        return read.kind == LinkDocument::Kind::awgConfiguration ? connectAwg(std::move(read.text))
                                                                 : connectVless(std::move(read.text));
    }
    virtual QCoro::Task<RunnerResult> connectVless(QString config) = 0;
    virtual QCoro::Task<RunnerResult> connectAwg(QString conf) = 0;
    virtual QCoro::Task<RunnerResult> disconnect() = 0;
    // The whole log, or why it could not be read.
    virtual QCoro::Task<std::variant<QString, RunnerFailure>> getLog() = 0;

    // Kept with the next engine this runner starts, and given back by the run of the
    // client that takes that engine over.
    virtual void setLaunchNote(const QString &note) { static_cast<void>(note); }
    // Takes over an engine that an earlier run of the client left up once it had reported
    // its start; its note, or none when there is none to take (an engine left while still
    // starting is stopped). Its end, unless asked for, is reported as "error:sing-box exited".
    virtual std::optional<QString> adoptRunningEngine() { return std::nullopt; }
    // The client goes away, the tunnel stays: the running engine is let go, still running.
    virtual void leaveRunning() {}
    // The TUN device of the engine that has reported its start (also of one taken over),
    // and since when; none before that line, for a line that names none, and when no
    // engine is up.
    virtual std::optional<TunnelInterface> tunnelInterface() const { return std::nullopt; }

signals:
    // The channel `stateEvents`: one text per event.
    void stateEvent(const QString &event);
    // An error notified on the channel itself (not an "error:" event).
    void stateChannelError(const QString &error);
    // The engine did not report its start within the runner's 25 s start deadline and is
    // being stopped; `log` is the whole log at that moment, for the report of it. Its
    // "error:" event follows.
    void startTimedOut(const QString &log);
};
