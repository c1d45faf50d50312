#pragma once

#include <QString>

// The flag emoji of a location named by a free-text display name: a flag already in
// front, else a two-letter country prefix, else an English place name, else a Russian
// one, else the whitelist flag, else the globe "🌐". Never fails.
QString locationFlag(const QString &remark);
