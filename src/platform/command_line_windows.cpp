#include "platform/command_line.h"

#include <windows.h>
#include <shellapi.h>

QStringList command_line::arguments(int argc, char **argv)
{
    // The same split as the C runtime's and Qt's own (qWinCmdArgs), from the UTF-16 text.
    int count = 0;
    LPWSTR *values = CommandLineToArgvW(GetCommandLineW(), &count);
    QStringList arguments;
    if (values) {
        for (int i = 0; i < count; ++i)
            arguments << QString::fromWCharArray(values[i]);
        LocalFree(values);
        return arguments;
    }
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Windows keeps the command line in the process's parameter block, apart from argv;
// other accounts cannot open the process to read it (administrators can).
void command_line::scrubSignInLinks(int, char **) {}
