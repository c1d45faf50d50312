/*
 * Writes the bytes unchanged and flushes them; joining does nothing.
 */
#include "platform/console.h"

void console::useParentConsole() {}

void console::write(std::FILE *stream, QByteArrayView utf8)
{
    std::fwrite(utf8.data(), 1, size_t(utf8.size()), stream);
    std::fflush(stream);
}
