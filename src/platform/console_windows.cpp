#include "platform/console.h"

#include <QString>
#include <algorithm>
#include <cstdio>

#include <windows.h>
#include <fcntl.h>
#include <io.h>

namespace {

// A GUI program's standard handle is empty unless its parent redirected it.
bool leadsNowhere(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

} // namespace

void console::useParentConsole()
{
    const bool outNowhere = leadsNowhere(STD_OUTPUT_HANDLE);
    const bool errNowhere = leadsNowhere(STD_ERROR_HANDLE);
    if (!outNowhere && !errNowhere)
        return;
    // Fails when this process has a console already (a console program) or the parent
    // has none (started from Explorer or by the Task Scheduler): nothing to join then.
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    // The C runtime set its streams up at start, before there was a console: they are
    // opened again on it, as Qt does for QT_WIN_DEBUG_CONSOLE.
    FILE *reopened = nullptr;
    if (outNowhere)
        freopen_s(&reopened, "CONOUT$", "w", stdout);
    if (errNowhere)
        freopen_s(&reopened, "CONOUT$", "w", stderr);
}

void console::write(std::FILE *stream, QByteArrayView utf8)
{
    std::fflush(stream);
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        // The bytes as they are, as on Linux: the C runtime's text mode would make every
        // line feed CR LF.
        _setmode(_fileno(stream), _O_BINARY);
        std::fwrite(utf8.data(), 1, size_t(utf8.size()), stream);
        std::fflush(stream);
        return;
    }
    const QString text = QString::fromUtf8(utf8);
    const auto *characters = reinterpret_cast<const wchar_t *>(text.utf16());
    for (qsizetype done = 0; done < text.size();) {
        // A console takes a bounded amount at a time.
        const DWORD chunk = DWORD(std::min<qsizetype>(text.size() - done, 8192));
        DWORD written = 0;
        if (!WriteConsoleW(handle, characters + done, chunk, &written, nullptr) || written == 0)
            return;
        done += written;
    }
}
