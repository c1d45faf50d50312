#include "platform/service_connection.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <algorithm>

#include <windows.h>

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
