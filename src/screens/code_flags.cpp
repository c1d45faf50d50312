#include "screens/code_flags.h"

#include "models/server_node.h"

#include <QHash>

namespace {
const QHash<QString, QString> &codeFlags()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("AMS"), QStringLiteral("🇳🇱")}, {QStringLiteral("ZRH"), QStringLiteral("🇨🇭")},
        {QStringLiteral("FRA"), QStringLiteral("🇩🇪")}, {QStringLiteral("STO"), QStringLiteral("🇸🇪")},
        {QStringLiteral("NYC"), QStringLiteral("🇺🇸")},
    };
    return table;
}
} // namespace

QString flagFor(const ServerNode &server)
{
    if (const auto it = codeFlags().constFind(server.code()); it != codeFlags().constEnd())
        return *it;
    if (server.flag())
        return *server.flag();
    return QStringLiteral("🌐");
}
