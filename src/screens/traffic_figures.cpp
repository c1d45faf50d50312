#include "screens/traffic_figures.h"

#include <QStringList>
#include <cmath>

namespace traffic_figures {

namespace {
const QString separator = QStringLiteral(" · ");

QString withTraffic(QString time, const std::optional<TrafficCounters> &traffic)
{
    if (!traffic)
        return time;
    return time + separator + QStringLiteral("↓ ") + bytes(traffic->received) + separator +
           QStringLiteral("↑ ") + bytes(traffic->sent);
}
} // namespace

QString bytes(quint64 count)
{
    static const QStringList units{QStringLiteral("Б"), QStringLiteral("КБ"), QStringLiteral("МБ"),
                                   QStringLiteral("ГБ")};
    if (count < 1000)
        return QString::number(count) + u' ' + units.first();
    double value = double(count);
    qsizetype unit = 0;
    // A value that would round to four digits is said in the next unit.
    while (value >= 999.5 && unit + 1 < units.size()) {
        value /= 1024.0;
        ++unit;
    }
    const qint64 tenths = std::llround(value * 10.0);
    const QString number = tenths < 1000 ? QString::number(tenths / 10) + u',' + QString::number(tenths % 10)
                                         : QString::number(std::llround(value));
    return number + u' ' + units.at(unit);
}

QString duration(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(0, ms / 1000);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString line(qint64 upForMs, const std::optional<TrafficCounters> &traffic)
{
    return withTraffic(duration(upForMs), traffic);
}

QString trayLine(qint64 upForMs, const std::optional<TrafficCounters> &traffic)
{
    const qint64 minutes = std::max<qint64>(0, upForMs / 60000);
    QString time;
    if (minutes == 0)
        time = QStringLiteral("меньше минуты");
    else if (minutes < 60)
        time = QString::number(minutes) + QStringLiteral(" мин");
    else
        time = QStringLiteral("%1 ч %2 мин").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return withTraffic(QStringLiteral("В сети ") + time, traffic);
}

} // namespace traffic_figures
