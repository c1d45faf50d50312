/*
 * Reads a device's two counters from its statistics files and gives both or nothing.
 */
#include "platform/interface_counters.h"

#include <QFile>

namespace {

// One counter file: a decimal number and a line feed, a few bytes at most.
std::optional<quint64> readCounter(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    // A 64-bit count has at most 20 digits, so 32 bytes hold it and its line feed; empty or
    // non-numeric text leaves ok false.
    const quint64 value = file.read(32).trimmed().toULongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

std::optional<TrafficCounters> interface_counters::read(const QString &name, const QString &sysfsNetRoot)
{
    // Checked before the path is built, so the name cannot lead out of sysfsNetRoot.
    if (!isPlainName(name))
        return std::nullopt;
    const QString statistics = sysfsNetRoot + u'/' + name + QStringLiteral("/statistics/");
    const std::optional<quint64> received = readCounter(statistics + QStringLiteral("rx_bytes"));
    const std::optional<quint64> sent = readCounter(statistics + QStringLiteral("tx_bytes"));
    if (!received || !sent)
        return std::nullopt;
    return TrafficCounters{*received, *sent};
}
