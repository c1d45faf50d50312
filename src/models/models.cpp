#include "models/latency.h"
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

std::optional<ServerHealth> Latency::grade() const
{
    if (!isMeasured())
        return std::nullopt;
    if (_ms <= 120)
        return ServerHealth::live;
    if (_ms <= 350)
        return ServerHealth::stable;
    return ServerHealth::busy;
}

QString latencyText(const Latency &latency)
{
    switch (latency.state()) {
    case Latency::State::unmeasured: return QStringLiteral("—");
    case Latency::State::unanswered: return QStringLiteral("нет ответа");
    case Latency::State::measured: break;
    }
    return QString::number(*latency.ms()) + QStringLiteral(" ms");
}

bool sortsBeforeByLatency(const Latency &first, const Latency &second)
{
    const auto place = [](const Latency &latency) {
        switch (latency.state()) {
        case Latency::State::measured: return 0;
        case Latency::State::unmeasured: return 1;
        case Latency::State::unanswered: break;
        }
        return 2;
    };
    if (place(first) != place(second))
        return place(first) < place(second);
    return first.isMeasured() && *first.ms() < *second.ms();
}

ServerNode::ServerNode(QString id, QString code, QString name, QString country, ServerTier tier,
                       Latency latency, std::optional<QString> vlessLink, std::optional<QString> awgLink,
                       std::optional<QString> flag)
    : _id(std::move(id)),
      _code(std::move(code)),
      _name(std::move(name)),
      _country(std::move(country)),
      _tier(tier),
      _latency(latency),
      _vlessLink(std::move(vlessLink)),
      _awgLink(std::move(awgLink)),
      _flag(std::move(flag))
{
}

ServerNode ServerNode::placeholder()
{
    return ServerNode(QStringLiteral("placeholder"), QString(), QString(), QString(), ServerTier::main,
                      Latency(), std::nullopt, std::nullopt, std::nullopt);
}

bool ServerNode::isPlaceholder() const { return _id == QLatin1String("placeholder"); }

QString ServerNode::title() const
{
    return _country.isEmpty() ? _name : _name + QStringLiteral(", ") + _country;
}

ServerNode ServerNode::withLatency(Latency latency) const
{
    ServerNode copy = *this;
    copy._latency = latency;
    return copy;
}
