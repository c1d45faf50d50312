#pragma once

#include "platform/engine_handle.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

// The engine's record (EngineRecord) as one runner keeps it: written when the runner's
// sing-box has started, dropped when that engine ends, and read by the next run of the
// client to take over an engine an earlier run left up. One record names one engine: an
// engine that ends drops it only while it still names that engine, so a late exit never
// takes a newer engine's record.
class EngineRegistry : public QObject {
    Q_OBJECT
public:
    // `singBoxExe`: the only program an engine taken over may run.
    explicit EngineRegistry(QString singBoxExe, QObject *parent = nullptr);
    // The runner's own engine goes with the runner, and so does its record; the record of
    // an engine taken over and still held stays, since that engine runs on.
    ~EngineRegistry() override;

    // Kept in the record of the next engine, for the run that takes it over.
    void setLaunchNote(const QString &note) { _launchNote = note; }
    // Records the runner's engine `pid`, just started from `configPath`; why it is not
    // recorded, or none (also when it is gone already: its exit is on its way).
    std::optional<QString> recordStarted(qint64 pid, const QString &configPath);
    // The engine `pid` has ended.
    void dropRecordOf(qint64 pid);

    // Takes over the engine the record names when it is alive and runs this client's
    // sing-box: its note. None when there is none, and then a record that can name no
    // engine is removed.
    std::optional<QString> adopt();
    // The engine taken over, held until it ends or is released; null when there is none.
    EngineHandle *adopted() const { return _adopted; }
    // Gives up the engine taken over, to be stopped: its end still drops its record, but
    // no longer counts as the end of the held engine.
    EngineHandle *releaseAdopted();
    // The client goes away, the engine stays: the engine taken over is let go, still
    // running, and the record stays for the next run to find.
    void leaveRunning();

signals:
    // An engine taken over has ended and is gone; `wasHeld` when it had not been released.
    void adoptedEnded(QObject *engine, bool wasHeld);

private:
    void _handleAdoptedExit(EngineHandle *engine, qint64 pid);

    const QString _singBoxExe;
    QString _launchNote;
    qint64 _recordedPid = 0; // the engine the record names, 0 for none
    QPointer<EngineHandle> _adopted;
};
