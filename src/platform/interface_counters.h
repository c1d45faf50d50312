#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// Bytes through one network device since it came up, as the system counts them. For the
// tunnel's device, what the device hands to the system is what the user received.
struct TrafficCounters {
    quint64 received = 0;
    quint64 sent = 0;
};

namespace interface_counters {

// A name that can only ever be one device: letters, digits, '-', '_' and '.', at most 64
// characters, and not "." or "..". The name comes from sing-box's output and ends up in
// a path on Linux.
bool isPlainName(const QString &name);

// The counters of the device `name`, or none when there is no such device or the name is
// not plain. Linux reads them under `sysfsNetRoot` (normally /sys/class/net); Windows asks
// GetIfEntry2 for the device with that alias and ignores the root.
std::optional<TrafficCounters> read(const QString &name,
                                    const QString &sysfsNetRoot = QStringLiteral("/sys/class/net"));

} // namespace interface_counters
