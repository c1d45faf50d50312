#include "controllers/engine_note.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Names, countries and codes are a few words; anything longer is cut.
constexpr qsizetype maxTextLength = 200;

// Counts UTF-16 units: a name of 250 is stored as its first 200, a shorter one unchanged.
QString cut(const QString &text) { return text.left(maxTextLength); }
} // namespace

QString EngineNote::text() const
{
    QJsonObject location{{QStringLiteral("id"), cut(server.id())},
                         {QStringLiteral("code"), cut(server.code())},
                         {QStringLiteral("name"), cut(server.name())},
                         {QStringLiteral("country"), cut(server.country())},
                         {QStringLiteral("tier"), storedName(server.tier())}};
    // Only a measured time is written, as notes always wrote it; it is not read back (below).
    if (const std::optional<int> ms = server.latency().ms())
        location.insert(QStringLiteral("ms"), *ms);
    if (server.flag())
        location.insert(QStringLiteral("flag"), cut(*server.flag()));
    QJsonObject note{{QStringLiteral("engine"), bareName(engine)}, {QStringLiteral("server"), location}};
    if (endpoint)
        note.insert(QStringLiteral("endpoint"), cut(*endpoint));
    return QString::fromUtf8(QJsonDocument(note).toJson(QJsonDocument::Compact));
}

std::optional<EngineNote> EngineNote::read(const QString &text)
{
    const QJsonObject note = QJsonDocument::fromJson(text.toUtf8()).object();
    const QJsonObject location = note.value(QStringLiteral("server")).toObject();
    const QString engineName = note.value(QStringLiteral("engine")).toString();
    const QString id = location.value(QStringLiteral("id")).toString();
    if (id.isEmpty() ||
        (engineName != bareName(EngineType::speedAwg) && engineName != bareName(EngineType::bunkerVless)))
        return std::nullopt;
    const QJsonValue flag = location.value(QStringLiteral("flag"));
    const QJsonValue endpoint = note.value(QStringLiteral("endpoint"));
    return EngineNote{
        engineName == bareName(EngineType::bunkerVless) ? EngineType::bunkerVless : EngineType::speedAwg,
        ServerNode(
            id, location.value(QStringLiteral("code")).toString(),
            location.value(QStringLiteral("name")).toString(),
            location.value(QStringLiteral("country")).toString(),
            tierFromStoredName(location.value(QStringLiteral("tier")).toString()).value_or(ServerTier::main),
            // Earlier versions wrote a made-up number here, and any time in a note is as old as
            // its engine: the location waits for a probe of this run.
            Latency(), std::nullopt, std::nullopt,
            flag.isString() ? std::optional(flag.toString()) : std::nullopt),
        endpoint.isString() ? std::optional(endpoint.toString()) : std::nullopt};
}
