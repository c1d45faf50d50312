/*
 * Decodes argv from the local encoding and blanks sign-in links in place.
 */
#include "platform/command_line.h"

#include "platform/single_instance.h"

#include <cstring>

QStringList command_line::arguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Linux shows /proc/PID/cmdline straight from this memory.
void command_line::scrubSignInLinks(int argc, char **argv)
{
    // Call arguments() before this: a wiped link decodes as an empty string afterwards.
    for (int i = 1; i < argc; ++i)
        if (SingleInstance::isSignInLink(QString::fromLocal8Bit(argv[i])))
            std::memset(argv[i], 0, std::strlen(argv[i]));
}
