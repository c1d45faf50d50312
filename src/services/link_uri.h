#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <optional>

// A proxy link read as an "https" URI: the link's own scheme is swapped for
// "https://" and its remark (from the first "#") is cut, so a link without a
// port takes 443. None when what is left is not a URI.
struct LinkUri {
    QString userInfo; // as written, not percent-decoded
    QString host;     // lower case; an IPv6 literal without its brackets
    qint64 port = 443;

    static std::optional<LinkUri> parse(QStringView link, qsizetype schemeLength);

    // A query parameter, form-decoded; an empty value when written without "=".
    std::optional<QString> param(const QString &name) const;
    QString param(const QString &name, const QString &fallback) const;

private:
    QHash<QString, QString> _query; // the last of a repeated name wins
};
