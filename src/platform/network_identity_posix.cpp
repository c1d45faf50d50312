#include "platform/network_identity.h"

#include <QFile>

namespace {

QByteArray readTable(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

std::optional<QString> network_identity::current(const QString &procNetRoot)
{
    // The IPv4 table is a few lines and settles it on nearly every machine; the IPv6 file,
    // which lists every table, is read only when it does not.
    if (std::optional<QString> ipv4 =
            describe(procDefaultRoutes(readTable(procNetRoot + QStringLiteral("/route")), {})))
        return ipv4;
    return describe(procDefaultRoutes({}, readTable(procNetRoot + QStringLiteral("/ipv6_route"))));
}
