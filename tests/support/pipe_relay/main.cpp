// Joins standard input and output to a named pipe, both ways, byte for byte, so that a
// check on the host speaks to lumiva-vpn-service through Wine, whose pipes the host
// cannot open:
//
//   pipe-relay NAME      opens \\.\pipe\NAME as a client of the service does: with
//                        pipe_rules::clientAccess, letting the service identify the
//                        caller and no more, waiting up to 5 s while every instance
//                        is taken
//
// It ends when either side ends: exit 0, or 2 when the pipe cannot be opened (why on
// standard error).
#include "service/pipe_rules.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// How long a relay waits for an instance while the service has none free.
constexpr DWORD busyPatienceMs = 5000;

HANDLE pipe = INVALID_HANDLE_VALUE;

// One overlapped read or write on the pipe, waited for: a handle opened for
// synchronous I/O would let a pending read hold every write back.
bool onPipe(bool write, char *buffer, DWORD size, DWORD &done)
{
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const BOOL started = write ? WriteFile(pipe, buffer, size, nullptr, &overlapped)
                               : ReadFile(pipe, buffer, size, nullptr, &overlapped);
    const bool ok = (started || GetLastError() == ERROR_IO_PENDING) &&
                    GetOverlappedResult(pipe, &overlapped, &done, TRUE);
    CloseHandle(overlapped.hEvent);
    return ok;
}

DWORD WINAPI pipeToOutput(void *)
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    char buffer[65536];
    DWORD read = 0;
    while (onPipe(false, buffer, sizeof buffer, read) && read > 0) {
        DWORD written = 0;
        if (!WriteFile(output, buffer, read, &written, nullptr))
            break;
    }
    ExitProcess(0);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        std::fputs("usage: pipe-relay NAME\n", stderr);
        return 2;
    }
    const std::wstring name = std::wstring(L"\\\\.\\pipe\\") + argv[1];
    const ULONGLONG deadline = GetTickCount64() + busyPatienceMs;
    DWORD error = ERROR_SUCCESS;
    for (;;) {
        pipe = CreateFileW(name.c_str(), pipe_rules::clientAccess, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        error = GetLastError();
        const ULONGLONG now = GetTickCount64();
        if (pipe != INVALID_HANDLE_VALUE || error != ERROR_PIPE_BUSY || now >= deadline ||
            !WaitNamedPipeW(name.c_str(), DWORD(deadline - now)))
            break;
    }
    if (pipe == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open the pipe: error %lu\n", error);
        return 2;
    }
    CreateThread(nullptr, 0, pipeToOutput, nullptr, 0, nullptr);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        for (DWORD from = 0, written = 0; from < read; from += written) {
            if (!onPipe(true, buffer + from, read - from, written))
                return 0;
        }
    }
    return 0;
}
