#include "services/engine_record.h"

#include "platform/private_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {
// A record is a few hundred bytes; anything much larger is not one.
constexpr qint64 maxRecordBytes = 64 * 1024;
} // namespace

QString EngineRecord::path()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/engine.json");
}

std::optional<EngineRecord> EngineRecord::read()
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxRecordBytes)
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(file.read(maxRecordBytes)).object();
    const qint64 pid = object.value(QStringLiteral("pid")).toInteger();
    EngineRecord record{{pid, object.value(QStringLiteral("executable")).toString(),
                         object.value(QStringLiteral("startTime")).toString()},
                        object.value(QStringLiteral("configPath")).toString(),
                        object.value(QStringLiteral("note")).toString()};
    if (pid <= 0 || record.identity.executable.isEmpty() || record.identity.startTime.isEmpty())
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
    const QJsonObject object{{QStringLiteral("pid"), identity.pid},
                             {QStringLiteral("executable"), identity.executable},
                             {QStringLiteral("startTime"), identity.startTime},
                             {QStringLiteral("configPath"), configPath},
                             {QStringLiteral("note"), note}};
    return private_file::writeAtomically(path(), QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void EngineRecord::remove() { QFile::remove(path()); }
