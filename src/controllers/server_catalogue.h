#pragma once

#include "models/server_node.h"
#include "models/sub_result.h"

#include <QList>
#include <QString>
#include <optional>

class AwgMap;

// The rules that turn a subscription's named links into the catalogue of locations:
// one entry per named VLESS link, with its display name, tier, flag, a placeholder
// latency and the AWG link whose display name matches. Pure functions of the links:
// the controller, `--check-key`, the fuzz targets and the bench all call them.
class ServerCatalogue {
public:
    // The entries in display order; empty when no VLESS link has a display name.
    static QList<ServerNode> buildServersFromLinks(const QList<ParsedLink> &links);

    // Lower case, trimmed, every run of white space one blank: the key of AWG pairing.
    static QString normalizeRemark(const QString &text);
    // The text without its parenthesised groups.
    static QString remarkCore(const QString &text);
    // The AWG link for a display name: the same normalised name, else the same core,
    // else the first whose name contains this one or is contained in it.
    static std::optional<QString> findAwgForRemark(const QString &remark, const AwgMap &map);
    static ServerTier tierFromRemark(const QString &remark);
    static QString flagFromRemark(const QString &remark);
};
