#pragma once

#include <QDateTime>
#include <QString>

// The TUN device a running sing-box carries the tunnel on.
struct TunnelInterface {
    QString name;      // as sing-box names it in its start line: "tun0"
    QDateTime upSince; // when that line came, UTC
    bool operator==(const TunnelInterface &) const = default;
};
