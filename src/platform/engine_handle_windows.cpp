#include "platform/engine_handle.h"

#include "platform/engine_process.h"

#include <QWinEventNotifier>

#include <windows.h>

namespace {

struct OwnedHandle {
    HANDLE handle = nullptr;
    ~OwnedHandle()
    {
        if (handle)
            CloseHandle(handle);
    }
};

std::optional<EngineHandle::Identity> identityThrough(HANDLE process, qint64 pid)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return std::nullopt;
    wchar_t path[MAX_PATH * 4];
    DWORD length = DWORD(std::size(path));
    if (!QueryFullProcessImageNameW(process, 0, path, &length))
        return std::nullopt;
    const quint64 ticks = (quint64(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return EngineHandle::Identity{
        pid, QString::fromWCharArray(path, int(length)), {}, QString::number(ticks)};
}

bool stillRunning(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

} // namespace

struct EngineHandle::Native {
    OwnedHandle process;
    std::unique_ptr<QWinEventNotifier> watch;
};

std::optional<EngineHandle::Identity> EngineHandle::identityOf(qint64 pid)
{
    OwnedHandle process{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, DWORD(pid))};
    if (!process.handle || !stillRunning(process.handle))
        return std::nullopt;
    return identityThrough(process.handle, pid);
}

// The path as Windows gives it, which is what a later look at the process finds.
std::optional<EngineHandle::Identity> EngineHandle::identityOfStarted(qint64 pid, const QString &,
                                                                      const QStringList &)
{
    return identityOf(pid);
}

std::unique_ptr<EngineHandle> EngineHandle::open(const Identity &expected)
{
    auto native = std::make_unique<Native>();
    // The handle keeps the process object, and with it its id, from being reused.
    native->process.handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE,
                                         FALSE, DWORD(expected.pid));
    if (!native->process.handle || !stillRunning(native->process.handle))
        return nullptr;
    const std::optional<Identity> found = identityThrough(native->process.handle, expected.pid);
    if (!found || *found != expected)
        return nullptr;
    return std::unique_ptr<EngineHandle>(new EngineHandle(std::move(native)));
}

EngineHandle::EngineHandle(std::unique_ptr<Native> native, QObject *parent)
    : QObject(parent),
      _native(std::move(native))
{
    _native->watch = std::make_unique<QWinEventNotifier>(_native->process.handle);
    QObject::connect(_native->watch.get(), &QWinEventNotifier::activated, this, &EngineHandle::_markExited);
}

EngineHandle::~EngineHandle() = default;

void EngineHandle::_markExited()
{
    if (_exited)
        return;
    _exited = true;
    _native->watch->setEnabled(false);
    emit exited();
}

// Not our child, but started by an earlier run as the leader of its own process group
// on a console of its own: the same CTRL_BREAK_EVENT reaches it. Ended at once when it
// cannot be delivered.
void EngineHandle::askToStop()
{
    if (!_exited && !engine_process::askToStop(quint32(GetProcessId(_native->process.handle))))
        kill();
}

void EngineHandle::kill()
{
    if (!_exited)
        TerminateProcess(_native->process.handle, 1);
}
