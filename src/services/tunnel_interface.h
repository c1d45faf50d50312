#pragma once

#include <QDateTime>
#include <QString>

// The network device a running sing-box carries the tunnel on, as its start line names it
// ("inbound/tun[tun-in]: started at tun0"), and when that line came.
struct TunnelInterface {
    QString name;
    QDateTime upSince; // UTC
};
