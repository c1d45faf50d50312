#pragma once

#include <QString>

// A name from the subscription as the window shows it. The catalogue keeps every
// name whole, however long a hostile or broken subscription makes it; the window
// cuts it before any text layout (laying out megabytes of text stalls the window
// for seconds) and then elides what is left to the room it has.
QString cutForDisplay(const QString &text);
