#pragma once

#include <QList>
#include <QString>
#include <optional>

enum class SubStatus { active, expired, invalid, networkError };

QString bareName(SubStatus value);
QString textForm(SubStatus value);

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
