#include "service/service_log.h"

#include "platform/private_file.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>

namespace {

constexpr qint64 keptBytes = 1024 * 1024;

QFile *logFile = nullptr;
QMutex logLock;
QtMessageHandler previousHandler = nullptr;

void writeMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        const QMutexLocker locked(&logLock);
        logFile->write((QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + QLatin1Char(' ') +
                        message + QLatin1Char('\n'))
                           .toUtf8());
        logFile->flush();
    }
    previousHandler(type, context, message);
}

} // namespace

std::optional<QString> service_log::writeTo(const QString &path)
{
    if (QFile::exists(path) && QFile(path).size() > keptBytes) {
        QFile::remove(path + QStringLiteral(".old"));
        QFile::rename(path, path + QStringLiteral(".old"));
    }
    // It names every caller and where their tunnels go: for the service's eyes alone.
    if (const std::optional<QString> error = private_file::ensure(path))
        return error;
    auto *file = new QFile(path); // lives as long as the process: messages come until its end
    if (!file->open(QIODevice::Append | QIODevice::Text)) {
        const QString error = file->errorString();
        delete file;
        return error;
    }
    logFile = file;
    previousHandler = qInstallMessageHandler(writeMessage);
    return std::nullopt;
}
