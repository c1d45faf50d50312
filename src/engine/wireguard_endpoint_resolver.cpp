#include "engine/wireguard_endpoint_resolver.h"

#include "links/wireguard_conf.h"

#include <QRegularExpression>
#include <QStringList>
#include <optional>

namespace {

// A dotted IPv4 literal or a bracketed IPv6 literal needs no lookup.
bool isAddressLiteral(const QString &host)
{
    static const QRegularExpression literal(
        QStringLiteral(R"(\A(?:[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+|\[[0-9A-Fa-f:]+\])\z)"));
    return literal.match(host).hasMatch();
}

} // namespace

QCoro::Task<QString> resolveWireGuardEndpoints(QString conf, HostResolver resolve)
{
    // Lines keep their exact text, carriage returns included, unless replaced.
    QStringList lines = conf.split(u'\n');
    for (QString &line : lines) {
        const std::optional<WireGuardEntry> entry = WireGuardEntry::read(line);
        if (!entry || !entry->isEndpoint())
            continue;
        const std::optional<WireGuardEndpoint> endpoint = WireGuardEndpoint::split(entry->value);
        if (!endpoint || endpoint->host.isEmpty() || isAddressLiteral(endpoint->host))
            continue;
        const QList<QHostAddress> addresses = co_await resolve(endpoint->host);
        if (addresses.isEmpty())
            continue;
        // Bare, an IPv6 address's colons could not be told from the port's.
        const QHostAddress address = addresses.constFirst();
        const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QStringLiteral("[") + address.toString() + QStringLiteral("]")
                                 : address.toString();
        line = QStringLiteral("Endpoint = ") + host + QStringLiteral(":") + endpoint->port;
    }
    co_return lines.join(u'\n');
}
