#include "service/kept_state.h"

#include "platform/executable_paths.h"
#include "platform/private_directory.h"
#include "platform/private_file.h"
#ifdef Q_OS_WIN
#include "service/machine_registry.h"
#endif

#include <QFile>

namespace {

bool inRegistry([[maybe_unused]] const QString &path)
{
#ifdef Q_OS_WIN
    return machine_registry::names(path);
#else
    return false;
#endif
}

} // namespace

std::optional<QString> kept_state::prepare(const QString &location)
{
#ifdef Q_OS_WIN
    if (inRegistry(location))
        return machine_registry::makeKey(location);
#endif
    const PrivateDirectory directory = PrivateDirectory::at(location);
    return directory.ok() ? std::nullopt : std::optional<QString>(directory.error);
}

QString kept_state::pathIn(const QString &location, const QString &name)
{
    return inRegistry(location) ? location + u'\\' + name : executable_paths::nativeJoin(location, name);
}

bool kept_state::exists(const QString &path)
{
#ifdef Q_OS_WIN
    if (inRegistry(path))
        return machine_registry::exists(path);
#endif
    return QFile::exists(path);
}

std::optional<QByteArray> kept_state::read(const QString &path)
{
#ifdef Q_OS_WIN
    if (inRegistry(path))
        return machine_registry::read(path);
#endif
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(1 << 20);
}

std::optional<QString> kept_state::write(const QString &path, const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    if (inRegistry(path))
        return machine_registry::write(path, bytes);
#endif
    return private_file::writeAtomically(path, bytes);
}
