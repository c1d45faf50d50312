#pragma once

#include <QMetaType>
#include <QString>

// The engine service's guard as a client sees it: whether there is one, whether it holds
// now (nothing leaves the machine but through the tunnel), and the user's two settings.
struct GuardStatus {
    bool available = false; // none where the engine runs in the client's own process
    bool holding = false;
    bool allowLan = false; // "Разрешить локальную сеть"
    bool lockdown = false; // "Блокировать интернет без VPN"

    bool operator==(const GuardStatus &) const = default;
};

Q_DECLARE_METATYPE(GuardStatus)
