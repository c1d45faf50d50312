#include "platform/private_file.h"

#include "platform/object_security.h"

#include <QDir>

#include <windows.h>

std::optional<QString> private_file::replace(const QString &source, const QString &target)
{
    const std::wstring from = QDir::toNativeSeparators(source).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return std::nullopt;
    return QStringLiteral("cannot replace ") + target + QStringLiteral(": error ") +
           QString::number(GetLastError());
}

std::optional<QString> private_file::ensure(const QString &path)
{
    return object_security::makeAdminOnly(path, object_security::Kind::file);
}
