#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Reading sing-box's log lines: what the log view shows, which lines are failures, and
// which line says the engine has started. Pure functions, for the runner and its tests.
namespace singbox_log {

// A line as the log view and the reports show it: sing-box colours its log even when it
// does not write to a terminal, so the colour codes go; a CR before the line feed goes
// too, and bytes that are not UTF-8 are replaced.
QString plainLine(QByteArray bytes);

// sing-box's own line: an optional timestamp, the level ("INFO", "ERROR[0000]", …), the
// message.
struct LevelledLine {
    QString level;
    QString message;

    // ERROR, FATAL and PANIC.
    bool isFailure() const;
    // FATAL and PANIC: sing-box ends after one.
    bool isFatal() const;
};
std::optional<LevelledLine> levelledLine(const QString &line);

// Whether a plain line says that sing-box's TUN inbound (or sing-box itself) started. A
// failure is never the start, though "start inbound/tun[tun-in]: configure tun
// interface: permission denied" names both.
bool looksLikeStarted(const QString &line);

// Whether a failure's message says that the system refused sing-box its TUN device for want
// of the right ("start inbound/tun[tun-in]: configure tun interface: permission denied").
bool saysTunnelRefused(const QString &message);

// The TUN device that the start line of sing-box's TUN inbound names ("inbound/tun[tun-in]:
// started at tun0" → "tun0"); none for any other line, and for a name that is not plain
// (letters, digits, '-', '_', '.', at most 64 characters, never ".."), since it becomes
// part of a path.
std::optional<QString> tunInterfaceName(const QString &line);

} // namespace singbox_log
