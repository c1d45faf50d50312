#include "platform/qt_arguments.h"

#include "platform/single_instance.h"

#include <algorithm>

QtArguments::QtArguments(const QStringList &arguments)
{
    for (const QString &argument : keptFrom(arguments))
        _bytes.push_back(argument.toLocal8Bit());
    for (QByteArray &bytes : _bytes)
        _pointers.push_back(bytes.data());
    _count = int(_bytes.size());
    _pointers.push_back(nullptr);
}

QStringList QtArguments::keptFrom(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return {};
    const bool fromLink = std::any_of(arguments.cbegin() + 1, arguments.cend(), SingleInstance::isSignInLink);
    return fromLink ? arguments.first(1) : arguments;
}
