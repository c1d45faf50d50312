/*
 * Decides which device names read accepts on either platform.
 */
#include "platform/interface_counters.h"

#include <algorithm>

bool interface_counters::isPlainName(const QString &name)
{
    if (name.isEmpty() || name.size() > 64 || name == u'.' || name == QStringLiteral(".."))
        return false;
    // Plain ASCII ranges keep out letters of other alphabets, and '/' fails, so a name stays one
    // path component.
    return std::all_of(name.cbegin(), name.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'-' || c == u'_' || c == u'.';
    });
}
