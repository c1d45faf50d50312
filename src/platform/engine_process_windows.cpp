#include "platform/engine_process.h"

#include <QDebug>
#include <QProcess>

#include <windows.h>

namespace {

// While the client sits on sing-box's console to signal it, a console event could
// reach the client too, and the default handler would end it: C and Break are
// ignored here for good, since the handler must still stand when the event arrives
// on its own thread, after the console has been left again.
BOOL WINAPI ignoreBreak(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

} // namespace

// CTRL_BREAK_EVENT to the process group that sing-box leads. GenerateConsoleCtrlEvent
// reaches only processes on the caller's own console. The client is a GUI program
// without one, and QProcess then gives sing-box a console without a window
// (CREATE_NO_WINDOW), so the client joins that console for the call and leaves it.
// A client that has a console already (started from one, or with
// QT_WIN_DEBUG_CONSOLE) started sing-box on that same console and signals it there.
bool engine_process::askToStop(quint32 group)
{
    static const bool handlerSet = SetConsoleCtrlHandler(ignoreBreak, TRUE);
    if (!handlerSet)
        return false;
    if (AttachConsole(group)) {
        const bool sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, group);
        FreeConsole();
        return sent;
    }
    return GetLastError() == ERROR_ACCESS_DENIED && GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, group);
}

// sing-box leads a process group of its own, whose id is its pid, so the break can be
// aimed at it alone and never at the client or a console the client shares.
// CREATE_NO_WINDOW stays as QProcess chose it (set when the client has no console
// window); CREATE_NEW_CONSOLE would cancel the new group.
void engine_process::prepare(QProcess &process)
{
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        arguments->flags |= CREATE_NEW_PROCESS_GROUP;
        arguments->flags &= ~DWORD(CREATE_NEW_CONSOLE | DETACHED_PROCESS);
    });
}

// The service joins a job of its own, once, whose one handle it holds and never passes
// on, and which kills whatever is in it when that handle closes: as the service exits,
// or is killed. Every process the service starts afterwards is born in the job, so no
// engine runs outside it for a moment (one assigned after its start would, and what it
// started by then would escape), and nothing sing-box starts may leave it. A service
// already in a job (a console's, a test runner's) gets a nested one, which takes
// Windows 8; where that fails the engine is not tied, and says so in the log.
void engine_process::tieToThisProcess(QProcess &process)
{
    [[maybe_unused]] static const bool tied = [] {
        const HANDLE job = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job && SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
            AssignProcessToJobObject(job, GetCurrentProcess()))
            return true;
        qWarning().noquote() << "the engine is not tied to the service, it may outlive it: a job object "
                                "failed with error"
                             << GetLastError();
        if (job)
            CloseHandle(job);
        return false;
    }();
    prepare(process);
}

// Go delivers CTRL_BREAK_EVENT as os.Interrupt, on which "sing-box run" closes its
// services: routes, firewall filters and DNS are put back. QProcess::terminate would
// post WM_CLOSE, which a console program never reads. When the break cannot be sent,
// sing-box is ended at once rather than after a grace nothing would use.
void engine_process::askToStop(QProcess &process)
{
    const auto pid = quint32(process.processId());
    if (pid == 0 || !askToStop(pid))
        process.kill();
}
