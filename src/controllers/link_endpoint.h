#pragma once

#include <QString>
#include <optional>

// Where a link's tunnel goes out, as "host:port" (host in lower case): what stays the same
// for one location when a subscription is reissued in another order or with new keys.
// None for a link that names no endpoint.
std::optional<QString> linkEndpoint(const QString &link);
