#pragma once

#include "models/server_node.h"
#include "support/generation.h"
#include "support/task_scope.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class ConcurrencyLimit;

// Measures the latency of every catalogue entry in the background, for as long as it
// runs: one TCP connect to the host and port of the entry's VLESS link, which gives the
// time it took or no answer. An entry without such a link is not probed and has no
// result. The first sweep starts 2 s after start(), each later one 10 s after the
// previous one ended; sweeps never overlap. The owner applies the results by id.
class LatencyProber : public QObject {
    Q_OBJECT
public:
    // Opens a TCP connection and gives the milliseconds it took, or none.
    using Measure = std::function<QCoro::Task<std::optional<int>>(QString host, int port)>;
    struct Endpoint {
        QString host;
        int port = 0;
    };

    // `catalogue` gives the entries as they are when a sweep starts; `measure` defaults
    // to measurePing.
    LatencyProber(Clock &clock, std::function<QList<ServerNode>()> catalogue, Measure measure = {},
                  QObject *parent = nullptr);

    void start();
    // Ends the loop after its current wait; a sweep under way then changes nothing.
    void stop();
    // One sweep now, as the loop runs it.
    QCoro::Task<> sweep();

    // Connects with a 3 s limit and closes at once; the time includes any name lookup.
    QCoro::Task<std::optional<int>> measurePing(QString host, int port);
    static std::optional<Endpoint> extractEndpoint(const std::optional<QString> &link);
    static std::optional<Endpoint> endpointFromAwgLink(const QString &link);

signals:
    // The result of each probed entry by id; of two entries with one id, the later wins.
    void sweepFinished(const QHash<QString, ProbeResult> &results);

private:
    QCoro::Task<> _doPingLoop(Generation::Token loop);
    QCoro::Task<> _measureAllServers(Generation::Token loop);
    // One entry's measurement, started once a slot of the in-flight limit is free.
    QCoro::Task<ProbeResult> _probe(QString id, std::optional<QString> link, Endpoint endpoint,
                                    Generation::Token loop);

    Clock &_clock;
    std::function<QList<ServerNode>()> _catalogue;
    Measure _measure;
    std::shared_ptr<ConcurrencyLimit> _inFlight;
    // Raised by start and stop: a loop or sweep of an older one drops its results.
    Generation _pingGeneration;
};
