#pragma once

#include "models/enum_names.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace subscription_state {
Q_NAMESPACE

enum class SubStatus { active, expired, invalid, networkError };
Q_ENUM_NS(SubStatus)
} // namespace subscription_state

using subscription_state::SubStatus;

// One link of a subscription with its display name.
struct ParsedLink {
    QString remark; // percent-decoded text after "#", never empty
    QString link;   // the whole line, trimmed

    bool isVless() const { return link.startsWith(QLatin1String("vless://")); }
};

// The outcome of one subscription fetch. Link fields are none unless `active`.
struct SubResult {
    SubStatus status = SubStatus::networkError;
    std::optional<QString> vlessLink;
    std::optional<QString> awgLink;
    std::optional<QString> hysteriaLink;
    QList<ParsedLink> links;
    std::optional<QString> message;

    static SubResult failure(SubStatus status, std::optional<QString> message = std::nullopt)
    {
        SubResult result;
        result.status = status;
        result.message = std::move(message);
        return result;
    }
};
