#include "engine/engine_wire.h"

#include <QDateTime>
#include <QJsonValue>
#include <array>
#include <utility>

namespace {

using Phase = EngineState::Phase;
using Kind = EngineFailure::Kind;

constexpr std::array<std::pair<Phase, const char *>, 3> phaseNames{{
    {Phase::idle, "idle"},
    {Phase::starting, "starting"},
    {Phase::running, "running"},
}};

constexpr std::array<std::pair<Kind, const char *>, 12> kindNames{{
    {Kind::launchFailed, "launchFailed"},
    {Kind::configNotWritten, "configNotWritten"},
    {Kind::recordNotWritten, "recordNotWritten"},
    {Kind::linkUnusable, "linkUnusable"},
    {Kind::noTunnelRight, "noTunnelRight"},
    {Kind::exited, "exited"},
    {Kind::startTimedOut, "startTimedOut"},
    {Kind::serviceGone, "serviceGone"},
    {Kind::serviceStopping, "serviceStopping"},
    {Kind::busy, "busy"},
    {Kind::refused, "refused"},
    {Kind::noGuard, "noGuard"},
}};

template <typename Value, std::size_t count>
QString nameOf(const std::array<std::pair<Value, const char *>, count> &names, Value value)
{
    for (const auto &[known, name] : names) {
        if (known == value)
            return QLatin1String(name);
    }
    return {};
}

template <typename Value, std::size_t count>
std::optional<Value> valueNamed(const std::array<std::pair<Value, const char *>, count> &names,
                                const QJsonValue &name)
{
    for (const auto &[known, text] : names) {
        if (name.toString() == QLatin1String(text))
            return known;
    }
    return std::nullopt;
}

} // namespace

QJsonObject engine_wire::stateToJson(const EngineState &state)
{
    QJsonObject json{{QStringLiteral("phase"), nameOf(phaseNames, state.phase)}};
    if (state.tunnel)
        json[QStringLiteral("tunnel")] =
            QJsonObject{{QStringLiteral("name"), state.tunnel->name},
                        {QStringLiteral("upSince"), state.tunnel->upSince.toMSecsSinceEpoch()}};
    return json;
}

std::optional<EngineState> engine_wire::stateFromJson(const QJsonObject &json)
{
    const std::optional<Phase> phase = valueNamed(phaseNames, json.value(QStringLiteral("phase")));
    if (!phase)
        return std::nullopt;
    EngineState state{*phase, std::nullopt};
    const QJsonObject tunnel = json.value(QStringLiteral("tunnel")).toObject();
    const QString name = tunnel.value(QStringLiteral("name")).toString();
    if (*phase == Phase::running && !name.isEmpty())
        state.tunnel =
            TunnelInterface{name, QDateTime::fromMSecsSinceEpoch(
                                      qint64(tunnel.value(QStringLiteral("upSince")).toDouble()), Qt::UTC)};
    return state;
}

QJsonObject engine_wire::failureToJson(const EngineFailure &failure)
{
    QJsonObject json{{QStringLiteral("kind"), nameOf(kindNames, failure.kind)},
                     {QStringLiteral("detail"), failure.detail}};
    if (failure.exitCode)
        json[QStringLiteral("code")] = *failure.exitCode;
    return json;
}

std::optional<EngineFailure> engine_wire::failureFromJson(const QJsonObject &json)
{
    const std::optional<Kind> kind = valueNamed(kindNames, json.value(QStringLiteral("kind")));
    if (!kind)
        return std::nullopt;
    EngineFailure failure{*kind, json.value(QStringLiteral("detail")).toString(), std::nullopt};
    if (json.value(QStringLiteral("code")).isDouble())
        failure.exitCode = json.value(QStringLiteral("code")).toInt();
    return failure;
}

QJsonObject engine_wire::guardToJson(const GuardStatus &guard)
{
    return {{QStringLiteral("available"), guard.available},
            {QStringLiteral("holding"), guard.holding},
            {QStringLiteral("allowLan"), guard.allowLan},
            {QStringLiteral("lockdown"), guard.lockdown}};
}

GuardStatus engine_wire::guardFromJson(const QJsonObject &json)
{
    return {json.value(QStringLiteral("available")).toBool(), json.value(QStringLiteral("holding")).toBool(),
            json.value(QStringLiteral("allowLan")).toBool(), json.value(QStringLiteral("lockdown")).toBool()};
}
