#include "platform/installation_processes.h"

#include "platform/engine_process.h"
#include "platform/executable_paths.h"
#include "platform/quit_request.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include <windows.h>
#include <io.h>
#include <tlhelp32.h>

namespace {

const wchar_t *const clientFileName = L"lumiva-vpn.exe";
const wchar_t *const engineFileName = L"sing-box.exe";
// A client's own quit stops its tunnel within 3 s; the rest is a busy machine's slack.
constexpr DWORD clientQuitMs = 10'000;
// As long as the client gives a stopped sing-box to put routes and rules back.
constexpr DWORD engineGraceMs = 1'500;
// How long a killed process may take to be gone.
constexpr DWORD killedExitMs = 3'000;

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// A process of the installation. The handle keeps its id from passing to another
// process while it is looked at, asked and killed.
struct Running {
    DWORD pid = 0;
    OwnedHandle process;
    bool controllable = false; // opened for waiting and killing, not only for its path
    bool asked = false;        // a client whose quit event was signalled
};

bool hasExited(HANDLE process) { return WaitForSingleObject(process, 0) != WAIT_TIMEOUT; }

// Whether the process's executable lies in `folder`: that folder's file of the same
// name is that very file, however either path is spelt (case, separators, 8.3 names).
bool runsFrom(HANDLE process, const QString &folder)
{
    wchar_t path[MAX_PATH * 4];
    DWORD length = DWORD(std::size(path));
    if (!QueryFullProcessImageNameW(process, 0, path, &length))
        return false;
    const QString image = QString::fromWCharArray(path, int(length));
    return executable_paths::sameFile(image, QDir(folder).filePath(QFileInfo(image).fileName()));
}

std::vector<Running> runningFrom(const QString &folder, const wchar_t *fileName)
{
    std::vector<Running> found;
    const HANDLE list = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (list == INVALID_HANDLE_VALUE)
        return found;
    const OwnedHandle snapshot(list);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId() || _wcsicmp(entry.szExeFile, fileName) != 0)
            continue;
        Running process{entry.th32ProcessID, nullptr, true, false};
        process.process.reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE,
                                          FALSE, process.pid));
        if (!process.process) {
            // Another account's, say: its path still tells whether it holds our files.
            process.controllable = false;
            process.process.reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process.pid));
        }
        if (process.process && runsFrom(process.process.get(), folder) &&
            !(process.controllable && hasExited(process.process.get())))
            found.push_back(std::move(process));
    }
    return found;
}

bool askToQuit(const Running &client)
{
    const QString name = QuitRequest::eventName(client.pid);
    const OwnedHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, reinterpret_cast<LPCWSTR>(name.utf16())));
    return event && SetEvent(event.get());
}

void waitForExit(const std::vector<Running> &processes, DWORD timeoutMs, bool onlyAsked = false)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (const Running &process : processes) {
        if (!process.controllable || (onlyAsked && !process.asked))
            continue;
        const ULONGLONG now = GetTickCount64();
        WaitForSingleObject(process.process.get(), now < deadline ? DWORD(deadline - now) : 0);
    }
}

void killLeft(const std::vector<Running> &processes)
{
    for (const Running &process : processes)
        if (process.controllable && !hasExited(process.process.get()))
            TerminateProcess(process.process.get(), 1);
    waitForExit(processes, killedExitMs);
}

bool isConsole(std::FILE *stream)
{
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode);
}

// sing-box waits for its break on a console of its own, and a process is on one console
// at a time: a console program leaves its own while it sends the breaks, and joins its
// parent's again after, with the streams that wrote to the console opened on it anew.
class AwayFromConsole {
public:
    AwayFromConsole() : _outOnConsole(isConsole(stdout)), _errOnConsole(isConsole(stderr))
    {
        std::fflush(stdout);
        std::fflush(stderr);
        _left = FreeConsole();
    }
    ~AwayFromConsole()
    {
        if (!_left || !AttachConsole(ATTACH_PARENT_PROCESS))
            return;
        FILE *reopened = nullptr;
        if (_outOnConsole)
            freopen_s(&reopened, "CONOUT$", "w", stdout);
        if (_errOnConsole)
            freopen_s(&reopened, "CONOUT$", "w", stderr);
    }
    AwayFromConsole(const AwayFromConsole &) = delete;
    AwayFromConsole &operator=(const AwayFromConsole &) = delete;

private:
    bool _outOnConsole;
    bool _errOnConsole;
    bool _left = false;
};

void stopEngines(const std::vector<Running> &engines)
{
    if (engines.empty())
        return;
    {
        const AwayFromConsole away;
        for (const Running &engine : engines)
            if (engine.controllable && !hasExited(engine.process.get()))
                engine_process::askToStop(quint32(engine.pid));
    }
    waitForExit(engines, engineGraceMs);
    killLeft(engines);
}

QStringList describe(const std::vector<Running> &processes, const QString &fileName)
{
    QStringList described;
    for (const Running &process : processes)
        described << QStringLiteral("%1 (%2)").arg(fileName).arg(process.pid);
    return described;
}

} // namespace

QString installation_processes::executableFolder()
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return {};
        if (length < path.size())
            return QFileInfo(QString::fromWCharArray(path.data(), int(length))).absolutePath();
        path.resize(path.size() * 2);
    }
}

std::optional<QString> installation_processes::endAll(const QString &folder)
{
    std::vector<Running> clients = runningFrom(folder, clientFileName);
    for (Running &client : clients)
        client.asked = client.controllable && askToQuit(client);
    waitForExit(clients, clientQuitMs, true);
    // An earlier version's client, which has no event to answer, and one that did not
    // answer in time: whatever engine it leaves is stopped next.
    killLeft(clients);
    stopEngines(runningFrom(folder, engineFileName));

    const QStringList left = describe(runningFrom(folder, clientFileName), QStringLiteral("lumiva-vpn.exe")) +
                             describe(runningFrom(folder, engineFileName), QStringLiteral("sing-box.exe"));
    if (left.isEmpty())
        return std::nullopt;
    return QStringLiteral("не удалось завершить программы Lumiva VPN в %1: %2")
        .arg(QDir::toNativeSeparators(folder), left.join(QStringLiteral(", ")));
}
