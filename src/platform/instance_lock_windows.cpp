#include "platform/instance_lock.h"

#include <windows.h>

InstanceLock::InstanceLock(QString name) : _name(std::move(name)) {}

InstanceLock::~InstanceLock() { _release(); }

InstanceLock::Result InstanceLock::tryAcquire()
{
    _release();
    if (_name.isEmpty())
        return Result::unavailable;
    // No security attributes: the handle is not inheritable, so sing-box never holds it.
    // The mutex is never waited on: that it exists is the whole message.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, reinterpret_cast<LPCWSTR>(_name.utf16()));
    const DWORD error = GetLastError();
    // A mutex of that name that this account may not open (ERROR_ACCESS_DENIED) is no
    // client of this account's but someone else's squatting: it proves nothing.
    if (!mutex)
        return Result::unavailable;
    if (error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return Result::heldByAnother;
    }
    _handle = reinterpret_cast<qintptr>(mutex);
    return Result::acquired;
}

void InstanceLock::_release()
{
    if (_handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(_handle));
    _handle = -1;
}
