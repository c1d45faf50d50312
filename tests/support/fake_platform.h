#pragma once

#include "engine/vpn_platform.h"

#include <QStringList>

// A scripted runner: records every call, answers with the results set up front,
// and sends whatever events the test asks for.
class FakePlatform : public VpnPlatform {
    Q_OBJECT
public:
    QStringList calls; // "connectVless:<config>", "connectAwg:<conf>", "disconnect", "getLog"
    RunnerResult connectResult;
    RunnerResult disconnectResult;
    std::variant<QString, RunnerFailure> logResult = QString();
    bool disconnectNeverCompletes = false;
    std::optional<TunnelInterface> tunnel; // what tunnelInterface() answers

    void send(const QString &event) { emit stateEvent(event); }
    // The connect calls so far, by name: "connectVless", "connectAwg".
    QStringList connectCalls() const;
    void sendChannelError(const QString &error) { emit stateChannelError(error); }
    // What the runner sends first when its start deadline passes: the log at that moment.
    void sendStartTimeout(const QString &log) { emit startTimedOut(log); }

    QCoro::Task<RunnerResult> connectVless(QString config) override;
    QCoro::Task<RunnerResult> connectAwg(QString conf) override;
    QCoro::Task<RunnerResult> disconnect() override;
    QCoro::Task<std::variant<QString, RunnerFailure>> getLog() override;
    std::optional<TunnelInterface> tunnelInterface() const override { return tunnel; }
};
