#include "platform/private_file.h"

#include <QFile>
#include <QTemporaryFile>

std::optional<QString> private_file::writeAtomically(const QString &path, const QByteArray &bytes)
{
    QString written;
    {
        // QTemporaryFile creates a new, uniquely named file (exclusive create, owner-only);
        // QSaveFile would follow a link planted at the target, so it is not used here.
        QTemporaryFile fresh(path + QStringLiteral(".XXXXXX"));
        const auto failure = [&](const QString &step) {
            return step + QStringLiteral(" ") + path + QStringLiteral(": ") + fresh.errorString();
        };
        if (!fresh.open())
            return failure(QStringLiteral("cannot create a file beside"));
        if (!fresh.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return failure(QStringLiteral("cannot restrict access to the file for"));
        if (fresh.write(bytes) != bytes.size() || !fresh.flush())
            return failure(QStringLiteral("cannot write"));
        fresh.setAutoRemove(false);
        written = fresh.fileName();
    }
    // Only here, with the QTemporaryFile gone, is its handle closed: its close() keeps the
    // handle for a later open, and Windows refuses to rename a file that is open without
    // FILE_SHARE_DELETE.
    if (auto error = replace(written, path)) {
        QFile::remove(written);
        return error;
    }
    return std::nullopt;
}
