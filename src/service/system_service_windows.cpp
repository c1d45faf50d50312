#include "service/system_service.h"

#include <QMetaObject>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The name the installer registers the service under.
wchar_t serviceName[] = L"LumivaVPN";

// How long the service control manager is told a stop takes: the engine's grace to
// clean up after itself, and some.
constexpr DWORD stopWaitHintMs = 10000;

// Windows ends a program a few seconds after its console closes; what the stop has
// not finished by then it does not finish.
constexpr auto consoleCloseGrace = 4500ms;

constexpr DWORD acceptedWhileRunning =
    SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_SESSIONCHANGE;

class WindowsSystemService;

// ServiceMain takes no context, and there is one service in this process.
WindowsSystemService *theService = nullptr;

// Started by the service control manager, the process meets it on a thread that
// StartServiceCtrlDispatcherW holds for the service's life (it calls ServiceMain on
// another, and the control handler on its own); started any other way, that call
// fails at once and the process runs as a console program that Ctrl+C or closing
// its console stop. create() waits for whichever of the two comes first.
class WindowsSystemService : public SystemService {
public:
    WindowsSystemService()
    {
        theService = this;
        std::future<bool> managed = _managed.get_future();
        _dispatcher = std::thread([this] {
            SERVICE_TABLE_ENTRYW table[] = {{serviceName, serviceMain}, {nullptr, nullptr}};
            if (!StartServiceCtrlDispatcherW(table))
                _managed.set_value(false);
        });
        _underManager = managed.get();
        if (!_underManager)
            SetConsoleCtrlHandler(consoleEvent, TRUE);
    }

    ~WindowsSystemService() override
    {
        _markStopped();
        _dispatcher.join();
        if (!_underManager)
            SetConsoleCtrlHandler(consoleEvent, FALSE);
        theService = nullptr;
    }

    void reportRunning() override { _report(SERVICE_RUNNING, NO_ERROR, 0); }

    void reportStopped(int exitCode) override
    {
        // ERROR_SERVICE_SPECIFIC_ERROR shows the service's own code in the event log.
        _report(SERVICE_STOPPED, exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR, DWORD(exitCode));
        _markStopped();
    }

private:
    static void WINAPI serviceMain(DWORD, LPWSTR *)
    {
        WindowsSystemService &service = *theService;
        const SERVICE_STATUS_HANDLE handle =
            RegisterServiceCtrlHandlerExW(serviceName, controlHandler, &service);
        if (!handle) {
            service._managed.set_value(false);
            return;
        }
        {
            const std::lock_guard lock(service._mutex);
            service._statusHandle = handle;
        }
        service._report(SERVICE_START_PENDING, NO_ERROR, 0);
        service._managed.set_value(true);
        // The manager counts the service as gone when ServiceMain returns: not before it
        // has been told SERVICE_STOPPED.
        std::unique_lock lock(service._mutex);
        service._stoppedChanged.wait(lock, [&] { return service._stopped; });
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
            std::unique_lock lock(service->_mutex);
            service->_stoppedChanged.wait_for(lock, consoleCloseGrace, [&] { return service->_stopped; });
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

    void _report(DWORD state, DWORD win32ExitCode, DWORD serviceExitCode)
    {
        const std::lock_guard lock(_mutex);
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
            const std::lock_guard lock(_mutex);
            _stopped = true;
        }
        _stoppedChanged.notify_all();
    }

    std::promise<bool> _managed; // whether the service control manager started the process
    bool _underManager = false;
    std::mutex _mutex; // guards what follows, which the manager's threads share
    SERVICE_STATUS_HANDLE _statusHandle = nullptr;
    DWORD _checkPoint = 0;
    bool _stopped = false;
    std::condition_variable _stoppedChanged;
    std::atomic_bool _stopAsked = false;
    std::thread _dispatcher;
};

} // namespace

std::unique_ptr<SystemService> SystemService::create() { return std::make_unique<WindowsSystemService>(); }
