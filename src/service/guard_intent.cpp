#include "service/guard_intent.h"

#include "platform/boot_identity.h"
#include "service/kept_state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonArray destinationsToJson(const QList<guard_rules::Destination> &destinations)
{
    QJsonArray array;
    for (const guard_rules::Destination &destination : destinations)
        array.append(
            QJsonObject{{QStringLiteral("address"), destination.address.toString()},
                        {QStringLiteral("port"), destination.port},
                        {QStringLiteral("udp"), destination.protocol == guard_rules::Protocol::udp}});
    return array;
}

QList<guard_rules::Destination> destinationsFromJson(const QJsonValue &value)
{
    QList<guard_rules::Destination> destinations;
    for (const QJsonValue &entry : value.toArray()) {
        const QHostAddress address(entry[QLatin1String("address")].toString());
        const int port = entry[QLatin1String("port")].toInt();
        if (address.isNull() || port < 1 || port > 65535)
            continue;
        destinations.append(
            {address, quint16(port),
             entry[QLatin1String("udp")].toBool() ? guard_rules::Protocol::udp : guard_rules::Protocol::tcp});
    }
    return destinations;
}

} // namespace

GuardIntent GuardIntent::read(const QString &path)
{
    const std::optional<QByteArray> kept = kept_state::read(path);
    if (!kept)
        return {};
    const QJsonObject json = QJsonDocument::fromJson(*kept).object();
    GuardIntent intent;
    intent.protecting = json[QLatin1String("protecting")].toBool() &&
                        json[QLatin1String("boot")].toString() == boot_identity::current();
    intent.allowLan = json[QLatin1String("allowLan")].toBool();
    intent.lockdown = json[QLatin1String("lockdown")].toBool();
    intent.engine = destinationsFromJson(json[QLatin1String("engine")]);
    intent.reachable = destinationsFromJson(json[QLatin1String("reachable")]);
    const QJsonObject names = json[QLatin1String("names")].toObject();
    for (auto it = names.begin(); it != names.end(); ++it) {
        QList<QHostAddress> addresses;
        for (const QJsonValue &address : it.value().toArray()) {
            const QHostAddress read(address.toString());
            if (!read.isNull())
                addresses.append(read);
        }
        intent.names.insert(it.key(), addresses);
    }
    return intent;
}

std::optional<QString> GuardIntent::write(const QString &path) const
{
    QJsonObject namesJson;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        QJsonArray addresses;
        for (const QHostAddress &address : it.value())
            addresses.append(address.toString());
        namesJson.insert(it.key(), addresses);
    }
    const QJsonObject json{{QStringLiteral("protecting"), protecting},
                           {QStringLiteral("boot"), boot_identity::current()},
                           {QStringLiteral("allowLan"), allowLan},
                           {QStringLiteral("lockdown"), lockdown},
                           {QStringLiteral("engine"), destinationsToJson(engine)},
                           {QStringLiteral("reachable"), destinationsToJson(reachable)},
                           {QStringLiteral("names"), namesJson}};
    return kept_state::write(path, QJsonDocument(json).toJson(QJsonDocument::Compact));
}
