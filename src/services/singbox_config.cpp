#include "services/singbox_config.h"

std::optional<QString> SingBoxConfig::fromUri(const QString &)
{
    return std::nullopt;
}
