#include "models/server_health.h"
#include "models/server_node.h"
#include "models/sub_result.h"
#include "models/vpn_status.h"

ServerNode::ServerNode(QString id, QString code, QString name, QString country, QString tier, int ms,
                       ServerHealth health, std::optional<QString> vlessLink, std::optional<QString> awgLink,
                       std::optional<QString> flag)
    : _id(std::move(id)),
      _code(std::move(code)),
      _name(std::move(name)),
      _country(std::move(country)),
      _tier(std::move(tier)),
      _ms(ms),
      _health(health),
      _vlessLink(std::move(vlessLink)),
      _awgLink(std::move(awgLink)),
      _flag(std::move(flag))
{
}

ServerNode ServerNode::placeholder()
{
    return ServerNode(QStringLiteral("ams-01"), QStringLiteral("AMS"), QStringLiteral("Amsterdam"),
                      QStringLiteral("Netherlands"), QStringLiteral("ОСНОВНОЙ"), 21, ServerHealth::live,
                      std::nullopt, std::nullopt, std::nullopt);
}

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
