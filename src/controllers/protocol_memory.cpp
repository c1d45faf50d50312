#include "controllers/protocol_memory.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace {

const QString networksKey = QStringLiteral("connection/networks");
// Kept small: a laptop meets a few dozen networks, not thousands.
constexpr qsizetype mostNetworks = 64;

const char *keyOf(LinkFamily family)
{
    switch (family) {
    case LinkFamily::awg: return "awg";
    case LinkFamily::wireguard: return "wireguard";
    case LinkFamily::hysteria2: return "hysteria2";
    case LinkFamily::vless: return "vless";
    }
    return "";
}

std::optional<LinkFamily> familyKeyed(const QString &key)
{
    for (const LinkFamily family :
         {LinkFamily::awg, LinkFamily::wireguard, LinkFamily::hysteria2, LinkFamily::vless})
        if (key == QLatin1String(keyOf(family)))
            return family;
    return std::nullopt;
}

} // namespace

ProtocolMemory::ProtocolMemory(QSettings *preferences) : _preferences(preferences) {}

std::optional<LinkFamily> ProtocolMemory::gotThrough(const QString &network, qint64 wallMs) const
{
    if (!_preferences || network.isEmpty())
        return std::nullopt;
    const QJsonObject networks =
        QJsonDocument::fromJson(_preferences->value(networksKey).toByteArray()).object();
    const QJsonObject entry = networks.value(network).toObject();
    const qint64 atMs = qint64(entry.value(QStringLiteral("at")).toDouble());
    if (wallMs - atMs > keptForMs || atMs > wallMs)
        return std::nullopt;
    return familyKeyed(entry.value(QStringLiteral("family")).toString());
}

void ProtocolMemory::remember(const QString &network, LinkFamily family, qint64 wallMs)
{
    if (!_preferences || network.isEmpty())
        return;
    QJsonObject networks = QJsonDocument::fromJson(_preferences->value(networksKey).toByteArray()).object();
    for (auto it = networks.begin(); it != networks.end();) {
        const qint64 atMs = qint64(it.value().toObject().value(QStringLiteral("at")).toDouble());
        it = wallMs - atMs > keptForMs ? networks.erase(it) : std::next(it);
    }
    networks.insert(network, QJsonObject{{QStringLiteral("family"), QString::fromLatin1(keyOf(family))},
                                         {QStringLiteral("at"), double(wallMs)}});
    while (networks.size() > mostNetworks) {
        auto oldest = networks.begin();
        for (auto it = networks.begin(); it != networks.end(); ++it)
            if (it.value().toObject().value(QStringLiteral("at")).toDouble() <
                oldest.value().toObject().value(QStringLiteral("at")).toDouble())
                oldest = it;
        networks.erase(oldest);
    }
    _preferences->setValue(networksKey, QJsonDocument(networks).toJson(QJsonDocument::Compact));
}

void ProtocolMemory::rest(const QString &link, qint64 nowMs) { _failedAtMs.insert(link, nowMs); }

bool ProtocolMemory::resting(const QString &link, qint64 nowMs) const
{
    const auto failed = _failedAtMs.constFind(link);
    return failed != _failedAtMs.cend() && nowMs - *failed < restMs;
}
