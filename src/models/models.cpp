#include "models/server_health.h"
#include "models/server_node.h"
#include "models/server_tier.h"
#include "models/sub_result.h"
#include "models/vpn_status.h"

QString storedName(ServerTier tier)
{
    switch (tier) {
    case ServerTier::main: return QStringLiteral("ОСНОВНОЙ");
    case ServerTier::privateTier: return QStringLiteral("ПРИВАТНЫЙ");
    case ServerTier::pro: return QStringLiteral("ПРО");
    case ServerTier::nordic: return QStringLiteral("ХОЛОДНЫЙ");
    case ServerTier::max: return QStringLiteral("МАКС");
    }
    return {};
}

std::optional<ServerTier> tierFromStoredName(const QString &name)
{
    for (ServerTier tier : allServerTiers) {
        if (name == storedName(tier))
            return tier;
    }
    return std::nullopt;
}

ServerNode::ServerNode(QString id, QString code, QString name, QString country, ServerTier tier, int ms,
                       ServerHealth health, std::optional<QString> vlessLink, std::optional<QString> awgLink,
                       std::optional<QString> flag)
    : _id(std::move(id)),
      _code(std::move(code)),
      _name(std::move(name)),
      _country(std::move(country)),
      _tier(tier),
      _ms(ms),
      _health(health),
      _vlessLink(std::move(vlessLink)),
      _awgLink(std::move(awgLink)),
      _flag(std::move(flag))
{
}

ServerNode ServerNode::placeholder()
{
    return ServerNode(QStringLiteral("placeholder"), QString(), QString(), QString(), ServerTier::main, 0,
                      ServerHealth::live, std::nullopt, std::nullopt, std::nullopt);
}

bool ServerNode::isPlaceholder() const { return _id == QLatin1String("placeholder"); }

QString ServerNode::title() const
{
    return _country.isEmpty() ? _name : _name + QStringLiteral(", ") + _country;
}

ServerNode ServerNode::copyWith(ServerHealth health, int ms) const
{
    ServerNode copy = *this;
    copy._health = health;
    copy._ms = ms;
    return copy;
}
