#pragma once

#include "engine/engine_record.h"
#include "engine/tunnel_interface.h"
#include "platform/engine_handle.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

// The engine's record (EngineRecord) as one runner keeps it: written before the runner's
// sing-box starts, completed once it runs and once it reports its start, dropped when that
// engine ends, and read by the next run of the client to take over an engine an earlier run
// left up. One record names one engine: an engine that ends drops it only while it still
// names that engine, so a late exit never takes a newer engine's record.
class EngineRegistry : public QObject {
    Q_OBJECT
public:
    // The longest note a record keeps, in UTF-8 bytes.
    static constexpr qsizetype maxNoteBytes = 4096;

    // `singBoxExe`: the only program an engine taken over may run. Without `keepsRecords`
    // nothing is written (the service's engines never outlive it, so none is taken over).
    explicit EngineRegistry(QString singBoxExe, bool keepsRecords = true, QObject *parent = nullptr);
    // The runner's own engine goes with the runner, and so does its record; the record of
    // an engine taken over and still held stays, since that engine runs on.
    ~EngineRegistry() override;

    // Kept in the record of the next engine, for the run that takes it over.
    void setLaunchNote(const QString &note) { _launchNote = note; }
    // Records the engine about to start from `configPath`, before it runs: an engine that
    // cannot be recorded must not run, since after a crash nobody would find it and the
    // next connect would start a second one beside it. Why it cannot be, or none.
    std::optional<QString> recordLaunch(const QString &configPath);
    // That engine runs now as `pid`, started with `arguments`; why it cannot be recorded
    // (and then no record is left), or none (also when it is gone already: its exit is on
    // its way).
    std::optional<QString> recordRunning(qint64 pid, const QStringList &arguments, const QString &configPath);
    // The engine `pid` has reported its start, on `tunnel` when it named one; why that
    // is not recorded, or none.
    std::optional<QString> recordStarted(qint64 pid, const std::optional<TunnelInterface> &tunnel);
    // The engine `pid` has ended (0: the launch whose process never ran).
    void dropRecordOf(qint64 pid);

    // Takes over the engine the record names when it is alive and runs this client's
    // sing-box: its record, which says whether it ever reported its start. None when there
    // is none, and then a record that can name no engine is removed.
    std::optional<EngineRecord> adopt();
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
    // Writes `record` as the file's content, and keeps it as this runner's when written.
    std::optional<QString> _write(EngineRecord record);

    const QString _singBoxExe;
    const bool _keepsRecords;
    QString _launchNote;
    std::optional<EngineRecord> _record; // what the file holds while it is this runner's
    QPointer<EngineHandle> _adopted;
};
