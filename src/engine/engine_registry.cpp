#include "engine/engine_registry.h"

#include "platform/executable_paths.h"

#include <memory>

EngineRegistry::EngineRegistry(QString singBoxExe, bool keepsRecords, QObject *parent)
    : QObject(parent),
      _singBoxExe(std::move(singBoxExe)),
      _keepsRecords(keepsRecords)
{
}

EngineRegistry::~EngineRegistry()
{
    if (_record && !_adopted)
        EngineRecord::remove(); // it named the runner's own engine, gone now
}

std::optional<QString> EngineRegistry::_write(EngineRecord record)
{
    if (!_keepsRecords)
        return std::nullopt;
    if (std::optional<QString> error = record.write())
        return error;
    _record = std::move(record);
    return std::nullopt;
}

std::optional<QString> EngineRegistry::recordLaunch(const QString &configPath)
{
    // The note holds what the service sent; a record stays small whatever that was.
    if (_launchNote.toUtf8().size() > maxNoteBytes)
        return QStringLiteral("its note is longer than %1 bytes").arg(maxNoteBytes);
    return _write(EngineRecord{{}, configPath, _launchNote});
}

std::optional<QString> EngineRegistry::recordRunning(qint64 pid, const QStringList &arguments,
                                                     const QString &configPath)
{
    const std::optional<EngineHandle::Identity> identity =
        EngineHandle::identityOfStarted(pid, _singBoxExe, arguments);
    std::optional<QString> error;
    if (identity)
        error = _write(EngineRecord{*identity, configPath, _launchNote});
    if (!identity || error)
        dropRecordOf(0); // the launch's record, which names no process
    return error;
}

std::optional<QString> EngineRegistry::recordStarted(qint64 pid, const std::optional<TunnelInterface> &tunnel)
{
    if (!_record || pid == 0 || _record->identity.pid != pid)
        return std::nullopt;
    EngineRecord record = *_record;
    record.started = true;
    record.tunnel = tunnel;
    return _write(std::move(record));
}

void EngineRegistry::dropRecordOf(qint64 pid)
{
    if (!_record || _record->identity.pid != pid)
        return;
    EngineRecord::remove();
    _record.reset();
}

std::optional<EngineRecord> EngineRegistry::adopt()
{
    if (_adopted)
        return std::nullopt;
    const std::optional<EngineRecord> record = EngineRecord::read();
    if (!record) {
        EngineRecord::remove(); // a file that is no record can never name an engine
        return std::nullopt;
    }
    // Only the very process the record names, alive, running this client's sing-box:
    // never another program, nor one that reuses the id.
    std::unique_ptr<EngineHandle> engine = executable_paths::sameFile(record->identity.program, _singBoxExe)
                                               ? EngineHandle::open(record->identity)
                                               : nullptr;
    if (!engine) {
        EngineRecord::remove();
        return std::nullopt;
    }
    EngineHandle *adopted = engine.release();
    adopted->setParent(this);
    _adopted = adopted;
    _record = record;
    QObject::connect(adopted, &EngineHandle::exited, this,
                     [this, adopted, pid = record->identity.pid] { _handleAdoptedExit(adopted, pid); });
    return record;
}

EngineHandle *EngineRegistry::releaseAdopted() { return std::exchange(_adopted, nullptr); }

void EngineRegistry::leaveRunning()
{
    delete std::exchange(_adopted, nullptr);
    _record.reset();
}

void EngineRegistry::_handleAdoptedExit(EngineHandle *engine, qint64 pid)
{
    dropRecordOf(pid);
    const bool wasHeld = engine == _adopted;
    if (wasHeld)
        _adopted = nullptr;
    engine->deleteLater();
    emit adoptedEnded(engine, wasHeld);
}
