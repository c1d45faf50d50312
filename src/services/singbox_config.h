#pragma once

#include <QString>
#include <optional>

// Turns one subscription link into the whole sing-box configuration document.
// Pure: no I/O, no state; every failure gives none.
class SingBoxConfig {
public:
    static std::optional<QString> fromUri(const QString &link);
};
