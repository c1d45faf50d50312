#include "platform/command_line.h"

#include <cstring>

QStringList command_line::arguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Linux shows /proc/PID/cmdline straight from this memory.
void command_line::scrub(char *argument) { std::memset(argument, 0, std::strlen(argument)); }
