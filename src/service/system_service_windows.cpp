#include "service/system_service.h"

#include <QMetaObject>

#include <windows.h>

#include <atomic>
#include <memory>

namespace {

// The name the installer registers the service under.
wchar_t serviceName[] = L"LumivaVPN";

// How long the service control manager is told a stop takes: the engine's grace to
// clean up after itself, and some.
constexpr DWORD stopWaitHintMs = 10000;

// Windows ends a program a few seconds after its console closes; what the stop has
// not finished by then it does not finish.
constexpr ULONGLONG consoleCloseGraceMs = 4500;

constexpr DWORD acceptedWhileRunning =
    SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_SESSIONCHANGE;

class WindowsSystemService;

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// Win32's own lock and thread rather than the standard library's, which MinGW's win32
// thread model (scripts/check-windows-sources) does not have.
class Locked {
public:
    explicit Locked(SRWLOCK &lock) : _lock(lock) { AcquireSRWLockExclusive(&_lock); }
    ~Locked() { ReleaseSRWLockExclusive(&_lock); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

private:
    SRWLOCK &_lock;
};

// ServiceMain takes no context, and there is one service in this process.
WindowsSystemService *theService = nullptr;

// Started by the service control manager, the process meets it on a thread that
// StartServiceCtrlDispatcherW holds for the service's life (it calls ServiceMain on
// another, and the control handler on its own); started any other way, that call
// fails (at once on Windows; Wine waits 10 s for a control pipe first) and the process
// runs as a console program that Ctrl+C or closing its console stop. create() waits
// for whichever of the two comes first.
class WindowsSystemService : public SystemService {
public:
    WindowsSystemService()
    {
        theService = this;
        _answered.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        _dispatcher.reset(CreateThread(nullptr, 0, dispatch, this, 0, nullptr));
        if (_answered && _dispatcher)
            WaitForSingleObject(_answered.get(), INFINITE);
        if (!_underManager)
            SetConsoleCtrlHandler(consoleEvent, TRUE);
    }

    ~WindowsSystemService() override
    {
        _markStopped();
        if (_dispatcher)
            WaitForSingleObject(_dispatcher.get(), INFINITE);
        if (!_underManager)
            SetConsoleCtrlHandler(consoleEvent, FALSE);
        theService = nullptr;
    }

    bool underServiceManager() const override { return _underManager; }
    void reportRunning() override { _report(SERVICE_RUNNING, NO_ERROR, 0); }

    void reportStopped(int exitCode) override
    {
        // ERROR_SERVICE_SPECIFIC_ERROR shows the service's own code in the event log.
        _report(SERVICE_STOPPED, exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR, DWORD(exitCode));
        _markStopped();
    }

private:
    static DWORD WINAPI dispatch(void *context)
    {
        SERVICE_TABLE_ENTRYW table[] = {{serviceName, serviceMain}, {nullptr, nullptr}};
        if (!StartServiceCtrlDispatcherW(table))
            static_cast<WindowsSystemService *>(context)->_answer(false);
        return 0;
    }

    static void WINAPI serviceMain(DWORD, LPWSTR *)
    {
        WindowsSystemService &service = *theService;
        const SERVICE_STATUS_HANDLE handle =
            RegisterServiceCtrlHandlerExW(serviceName, controlHandler, &service);
        if (!handle) {
            service._answer(false);
            return;
        }
        {
            const Locked locked(service._lock);
            service._statusHandle = handle;
        }
        service._report(SERVICE_START_PENDING, NO_ERROR, 0);
        service._answer(true);
        // The manager counts the service as gone when ServiceMain returns: not before it
        // has been told SERVICE_STOPPED.
        const Locked locked(service._lock);
        while (!service._stopped)
            SleepConditionVariableSRW(&service._stoppedChanged, &service._lock, INFINITE, 0);
    }

    static DWORD WINAPI controlHandler(DWORD control, DWORD eventType, void *eventData, void *context)
    {
        auto &service = *static_cast<WindowsSystemService *>(context);
        switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
            service._report(SERVICE_STOP_PENDING, NO_ERROR, 0);
            service._requestStop();
            return NO_ERROR;
        case SERVICE_CONTROL_SESSIONCHANGE:
            if (eventType == WTS_SESSION_LOGOFF) {
                const qint64 session = static_cast<WTSSESSION_NOTIFICATION *>(eventData)->dwSessionId;
                QMetaObject::invokeMethod(
                    &service, [&service, session] { emit service.sessionEnded(session); },
                    Qt::QueuedConnection);
            }
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
        default: return ERROR_CALL_NOT_IMPLEMENTED;
        }
    }

    // On a thread of the console's own. Returning from a close lets Windows end the
    // process, so a close waits (within its grace) until the engine has stopped.
    static BOOL WINAPI consoleEvent(DWORD event)
    {
        WindowsSystemService *service = theService;
        if (!service)
            return FALSE;
        service->_requestStop();
        if (event == CTRL_CLOSE_EVENT) {
            const ULONGLONG deadline = GetTickCount64() + consoleCloseGraceMs;
            const Locked locked(service->_lock);
            for (ULONGLONG now = GetTickCount64(); !service->_stopped && now < deadline;
                 now = GetTickCount64())
                SleepConditionVariableSRW(&service->_stoppedChanged, &service->_lock, DWORD(deadline - now),
                                          0);
        }
        return TRUE;
    }

    // Once, however many ways the system asks.
    void _requestStop()
    {
        if (!_stopAsked.exchange(true))
            QMetaObject::invokeMethod(
                this, [this] { emit stopRequested(); }, Qt::QueuedConnection);
    }

    // Whether the service control manager started the process; create() waits for it.
    void _answer(bool managed)
    {
        _underManager = managed;
        SetEvent(_answered.get());
    }

    void _report(DWORD state, DWORD win32ExitCode, DWORD serviceExitCode)
    {
        const Locked locked(_lock);
        if (!_statusHandle)
            return;
        SERVICE_STATUS status{};
        status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        status.dwCurrentState = state;
        status.dwControlsAccepted = state == SERVICE_RUNNING ? acceptedWhileRunning : 0;
        status.dwWin32ExitCode = win32ExitCode;
        status.dwServiceSpecificExitCode = serviceExitCode;
        const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
        status.dwCheckPoint = pending ? ++_checkPoint : 0;
        status.dwWaitHint = pending ? stopWaitHintMs : 0;
        SetServiceStatus(_statusHandle, &status);
    }

    void _markStopped()
    {
        {
            const Locked locked(_lock);
            _stopped = true;
        }
        WakeAllConditionVariable(&_stoppedChanged);
    }

    OwnedHandle _answered; // set once _underManager is known
    bool _underManager = false;
    SRWLOCK _lock = SRWLOCK_INIT; // guards what follows, which the manager's threads share
    SERVICE_STATUS_HANDLE _statusHandle = nullptr;
    DWORD _checkPoint = 0;
    bool _stopped = false;
    CONDITION_VARIABLE _stoppedChanged = CONDITION_VARIABLE_INIT;
    std::atomic_bool _stopAsked = false;
    OwnedHandle _dispatcher; // the thread that StartServiceCtrlDispatcherW holds
};

} // namespace

std::unique_ptr<SystemService> SystemService::create() { return std::make_unique<WindowsSystemService>(); }
