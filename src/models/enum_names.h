#pragma once

#include <QMetaEnum>
#include <QString>

// The names of the domain's enumerations come from their Q_ENUM_NS declarations:
// the value alone ("connected"), as reports and the stored engine note write it,
// and with its type ("VpnStatus.connected"), as diagnostics write it.
template <typename Enum>
QString bareName(Enum value)
{
    return QString::fromLatin1(QMetaEnum::fromType<Enum>().valueToKey(int(value)));
}

template <typename Enum>
QString textForm(Enum value)
{
    return QString::fromLatin1(QMetaEnum::fromType<Enum>().enumName()) + QLatin1Char('.') + bareName(value);
}
