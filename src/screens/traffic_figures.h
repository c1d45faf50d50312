#pragma once

#include "platform/interface_counters.h"

#include <QString>
#include <QtGlobal>
#include <optional>

// The figures of a tunnel that is up, in the client's words: how long it has been up
// and what went through it.
namespace traffic_figures {

// Bytes in Б, КБ, МБ or ГБ (1024 each), at most three digits before a decimal comma:
// "0 Б", "999 Б", "1,0 КБ", "12,3 МБ", "340 КБ".
QString bytes(quint64 count);

// Hours, minutes and seconds, the hours going on past a day: "00:12:34", "26:00:05".
QString duration(qint64 ms);

// The main screen's line: "00:12:34 · ↓ 1,2 МБ · ↑ 340 КБ", the time alone when the
// counters are unknown.
QString line(qint64 upForMs, const std::optional<TrafficCounters> &traffic);

// The tray tooltip's line, read seldom and updated once a minute, so whole minutes:
// "В сети 1 ч 05 мин · ↓ 1,2 МБ · ↑ 340 КБ".
QString trayLine(qint64 upForMs, const std::optional<TrafficCounters> &traffic);

} // namespace traffic_figures
