#pragma once

#include "links/link_fault.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <optional>

// A link in URI form (VLESS, Hysteria2, or any "scheme://user@host:port/path?query"),
// read the way an "https" address is read: the remark from the first "#" is cut,
// so is the scheme, and a link without a port takes 443. Every reader of such a
// link goes through here: the configuration builder and the latency probes.
class ProxyLink {
public:
    // None when there is no "://", or what follows it is not a URI.
    static std::optional<ProxyLink> read(QStringView link);

    QString scheme;   // the text before "://"
    QString userInfo; // as written, not percent-decoded
    QString host;     // lower case; an IPv6 literal without its brackets
    qint64 port = 443;

    // A query parameter, form-decoded; an empty value when written without "=".
    std::optional<QString> param(const QString &name) const;
    QString param(const QString &name, const QString &fallback) const;

    // What keeps the link from becoming a document: a port outside 1-65535, an empty
    // user part (the VLESS id, the Hysteria2 password), or a control character in the
    // user part or any query name or value, each percent-decoded. None when it passes.
    std::optional<LinkFault> fault() const;

private:
    QHash<QString, QString> _query; // the last of a repeated name wins
};
