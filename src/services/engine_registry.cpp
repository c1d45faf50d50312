#include "services/engine_registry.h"

#include "platform/executable_paths.h"
#include "services/engine_record.h"

#include <memory>

EngineRegistry::EngineRegistry(QString singBoxExe, QObject *parent)
    : QObject(parent),
      _singBoxExe(std::move(singBoxExe))
{
}

EngineRegistry::~EngineRegistry()
{
    if (_recordedPid != 0 && !_adopted)
        EngineRecord::remove(); // it named the runner's own engine, gone now
}

std::optional<QString> EngineRegistry::recordStarted(qint64 pid, const QString &configPath)
{
    const std::optional<EngineHandle::Identity> identity = EngineHandle::identityOf(pid);
    if (!identity)
        return std::nullopt;
    const EngineRecord record{*identity, configPath, _launchNote};
    if (std::optional<QString> error = record.write())
        return error;
    _recordedPid = identity->pid;
    return std::nullopt;
}

void EngineRegistry::dropRecordOf(qint64 pid)
{
    if (pid == 0 || pid != _recordedPid)
        return;
    EngineRecord::remove();
    _recordedPid = 0;
}

std::optional<QString> EngineRegistry::adopt()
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
    std::unique_ptr<EngineHandle> engine =
        executable_paths::sameFile(record->identity.executable, _singBoxExe)
            ? EngineHandle::open(record->identity)
            : nullptr;
    if (!engine) {
        EngineRecord::remove();
        return std::nullopt;
    }
    EngineHandle *adopted = engine.release();
    adopted->setParent(this);
    _adopted = adopted;
    _recordedPid = record->identity.pid;
    QObject::connect(adopted, &EngineHandle::exited, this,
                     [this, adopted, pid = record->identity.pid] { _handleAdoptedExit(adopted, pid); });
    return record->note;
}

EngineHandle *EngineRegistry::releaseAdopted() { return std::exchange(_adopted, nullptr); }

void EngineRegistry::leaveRunning()
{
    delete std::exchange(_adopted, nullptr);
    _recordedPid = 0;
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
