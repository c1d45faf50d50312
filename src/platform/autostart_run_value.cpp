/*
 * Builds the name and quoted command line of the Windows login entry without writing either.
 */
#include "platform/autostart_run_value.h"

#include "platform/autostart.h"

QString autostart_run_value::name() { return QStringLiteral("Lumiva VPN"); }

QString autostart_run_value::commandFor(const QString &executable)
{
    return u'"' + executable + QStringLiteral("\" ") + autostart::hiddenArgument;
}
