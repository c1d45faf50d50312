#pragma once

#include <QString>

// Puts text on the system clipboard; tests record what was copied instead.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString &text);
};
