#pragma once

#include "engine/service_message.h"
#include "engine/vpn_platform.h"
#include "support/task_scope.h"
#include "support/wait_list.h"

#include <QJsonObject>
#include <QLocalSocket>
#include <chrono>
#include <deque>
#include <memory>
#include <variant>

// The runner as lumiva-vpn-service offers it: the service owns sing-box for the machine,
// builds its configuration from the engine and link sent to it, and sends back the state
// events. The client keeps no engine of its own: it leaves nothing behind when it goes,
// and finds a tunnel it left up in the service's status. An engine that another account
// or session owns makes a connect fail as "busy", with the owner's name.
class ServiceVpnPlatform : public VpnPlatform {
    Q_OBJECT
public:
    // Connected to the service at `address` and greeted within `patience`; else why not.
    static std::variant<std::unique_ptr<ServiceVpnPlatform>, QString> open(
        const QString &address, std::chrono::milliseconds patience);
    ~ServiceVpnPlatform() override;

    QCoro::Task<RunnerResult> connectLink(EngineType engine, QString link, LinkDocument read) override;
    // The service takes no configuration from a client: these are never called on it.
    QCoro::Task<RunnerResult> connectVless(QString config) override;
    QCoro::Task<RunnerResult> connectAwg(QString conf) override;
    QCoro::Task<RunnerResult> disconnect() override;
    QCoro::Task<std::variant<QString, RunnerFailure>> getLog() override;
    void setLaunchNote(const QString &note) override { _launchNote = note; }
    std::optional<QString> adoptRunningEngine() override;
    std::optional<TunnelInterface> tunnelInterface() const override { return _tunnel; }

private:
    struct Pending {
        qint64 id = 0;
        std::optional<QJsonObject> reply;
        WaitList done;
    };

    explicit ServiceVpnPlatform(QString address);
    // Connects and greets; the greeting's status, or why there is none.
    std::variant<QJsonObject, QString> _greet(std::chrono::milliseconds patience);
    // The service's reply to `request`; none when the service is gone before it answers.
    QCoro::Task<std::optional<QJsonObject>> _ask(QJsonObject request);
    void _read();
    void _handle(const QJsonObject &message);
    void _handleLoss(const QString &why);
    void _takeStatus(const QJsonObject &status);

    const QString _address;
    QLocalSocket _socket;
    ServiceMessageReader _reader;
    qint64 _nextId = 1;
    std::deque<std::shared_ptr<Pending>> _pending;
    QString _launchNote;
    QJsonObject _greeting; // the status the service gave when this client met it
    std::optional<TunnelInterface> _tunnel;
    bool _engineUp = false; // the service has said "connecting" or "connected" to this owner
    TaskScope _scope;
};
