#pragma once

#include <QString>

// Order matters: colours and comparisons use the position.
enum class ServerHealth { live, stable, busy };

QString bareName(ServerHealth value);
QString textForm(ServerHealth value);
