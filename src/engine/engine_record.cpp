#include "engine/engine_record.h"

#include "platform/private_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {
// A record is a few KiB at most (EngineRegistry bounds the note); anything much larger is
// not one.
constexpr qint64 maxRecordBytes = 64 * 1024;
} // namespace

QString EngineRecord::path()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/engine.json");
}

std::optional<EngineRecord> EngineRecord::read()
{
    // Opening a FIFO planted here would block until someone writes to it, before the
    // window ever shows; the record is only ever a plain file, renamed into place.
    const QFileInfo info(path());
    if (info.isSymLink() || !info.isFile())
        return std::nullopt;
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxRecordBytes)
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(file.read(maxRecordBytes)).object();
    EngineRecord record;
    record.identity.pid = object.value(QStringLiteral("pid")).toInteger();
    record.identity.program = object.value(QStringLiteral("program")).toString();
    record.identity.arguments = object.value(QStringLiteral("arguments")).toVariant().toStringList();
    record.identity.startTime = object.value(QStringLiteral("startTime")).toString();
    record.configPath = object.value(QStringLiteral("configPath")).toString();
    record.note = object.value(QStringLiteral("note")).toString();
    record.started = object.value(QStringLiteral("started")).toBool();
    const QString tunnel = object.value(QStringLiteral("tunnel")).toString();
    const QDateTime upSince =
        QDateTime::fromString(object.value(QStringLiteral("upSince")).toString(), Qt::ISODateWithMs);
    if (record.started && !tunnel.isEmpty() && upSince.isValid())
        record.tunnel = TunnelInterface{tunnel, upSince.toUTC()};
    if (record.identity.pid <= 0 || record.identity.program.isEmpty() || record.identity.startTime.isEmpty())
        return std::nullopt;
    return record;
}

std::optional<QString> EngineRecord::write() const
{
    const QString directory = QFileInfo(path()).absolutePath();
    if (!QDir().mkpath(directory))
        return QStringLiteral("cannot create ") + directory;
    QFile::setPermissions(directory,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QJsonObject object{{QStringLiteral("pid"), identity.pid},
                       {QStringLiteral("program"), identity.program},
                       {QStringLiteral("arguments"), QJsonArray::fromStringList(identity.arguments)},
                       {QStringLiteral("startTime"), identity.startTime},
                       {QStringLiteral("configPath"), configPath},
                       {QStringLiteral("note"), note},
                       {QStringLiteral("started"), started}};
    if (tunnel) {
        object.insert(QStringLiteral("tunnel"), tunnel->name);
        object.insert(QStringLiteral("upSince"), tunnel->upSince.toUTC().toString(Qt::ISODateWithMs));
    }
    return private_file::writeAtomically(path(), QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void EngineRecord::remove() { QFile::remove(path()); }
