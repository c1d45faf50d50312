#pragma once

#include "models/server_node.h"
#include "models/sub_result.h"

#include <QList>
#include <QString>
#include <optional>

class AwgMap;

// The rules that turn a subscription's named links into the catalogue of locations:
// one entry per named VLESS link, with its display name, tier, flag and the AWG link
// whose display name matches, its latency not yet measured. Pure functions of the links:
// the controller, `--check-key`, the fuzz targets and the bench all call them.
class ServerCatalogue {
public:
    // The entries in display order; empty when no VLESS link has a display name.
    static QList<ServerNode> buildServersFromLinks(const QList<ParsedLink> &links);
    // `servers` with the latency `previous` measured for the same id and VLESS link (the
    // host the probe reached), so that a catalogue rebuilt from the same links shows its
    // numbers on; an entry whose link changed waits for its own probe.
    static QList<ServerNode> keepLatencies(QList<ServerNode> servers, const QList<ServerNode> &previous);
    // `servers` ordered by latency (sortsBeforeByLatency): the fastest first, then those not
    // measured yet, then those that did not answer; each group in the order it had.
    static QList<ServerNode> sortedByLatency(QList<ServerNode> servers);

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
