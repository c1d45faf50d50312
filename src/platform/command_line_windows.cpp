#include "platform/command_line.h"

QStringList command_line::arguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Windows keeps the command line in the process's environment block, apart from argv.
void command_line::scrub(char *) {}
