#include "platform/service_connection.h"

#include "platform/pipe_server_rules.h"
#include "platform/windows_account.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <algorithm>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

namespace {

// The owner of the pipe that `pipe` is an end of, as text; empty when it cannot be read.
QString ownerOf(HANDLE pipe)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return {};
    wchar_t *text = nullptr;
    QString sid;
    if (owner && ConvertSidToStringSidW(owner, &text)) {
        sid = QString::fromWCharArray(text);
        LocalFree(text);
    }
    LocalFree(descriptor);
    return sid;
}

// Who serves the other end of `pipe`, as the system tells it.
pipe_server_rules::PipeServer serverOf(HANDLE pipe, const QString &name)
{
    pipe_server_rules::PipeServer server;
    server.pipe = name;
    ULONG pid = 0;
    if (GetNamedPipeServerProcessId(pipe, &pid)) {
        server.pid = pid;
        server.processAccount = windows_account::sidOfProcess(pid);
    }
    server.owner = ownerOf(pipe);
    server.clientAccount = windows_account::currentSid();
    return server;
}

} // namespace

std::optional<QString> service_connection::connect(QLocalSocket &socket, const QString &address,
                                                   std::chrono::milliseconds patience)
{
    const std::wstring pipe = (QStringLiteral("\\\\.\\pipe\\") + address).toStdWString();
    const QDeadlineTimer deadline(patience);
    for (;;) {
        // Overlapped, as QLocalSocket reads and writes a pipe it is given.
        const HANDLE handle =
            CreateFileW(pipe.c_str(), pipeClientAccess, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            // Before a single byte goes out: whoever made the pipe first would read it.
            if (const std::optional<QString> refusal =
                    pipe_server_rules::refusal(serverOf(handle, address))) {
                CloseHandle(handle);
                return refusal;
            }
            if (socket.setSocketDescriptor(qintptr(handle)))
                return std::nullopt;
            CloseHandle(handle);
            return socket.errorString();
        }
        const DWORD error = GetLastError();
        // Every instance is taken for the moment: the service makes the next one.
        if (error == ERROR_PIPE_BUSY && !deadline.hasExpired() &&
            WaitNamedPipeW(pipe.c_str(), DWORD(std::max<qint64>(1, deadline.remainingTime()))))
            continue;
        return QStringLiteral("cannot open \\\\.\\pipe\\%1 (error %2)").arg(address).arg(error);
    }
}
