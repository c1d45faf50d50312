#pragma once

#include "links/link_scheme.h"

#include <QHash>
#include <QString>
#include <optional>

class QSettings;

// What the client learned of the networks it connects from: which protocol got through on
// each (kept in the preferences for a week, so the next connect there starts with it), and
// which links failed lately (kept for this run: a link that failed rests three minutes
// before it is tried again, unless nothing else is left).
class ProtocolMemory {
public:
    static constexpr qint64 keptForMs = 7LL * 24 * 3600 * 1000;
    static constexpr qint64 restMs = 3 * 60 * 1000;

    // `preferences` none: nothing outlives the run.
    explicit ProtocolMemory(QSettings *preferences);

    // `network`: the network's identity (its default route); `wallMs`: the wall clock.
    std::optional<LinkFamily> gotThrough(const QString &network, qint64 wallMs) const;
    void remember(const QString &network, LinkFamily family, qint64 wallMs);

    // `nowMs`: the monotonic clock.
    void rest(const QString &link, qint64 nowMs);
    bool resting(const QString &link, qint64 nowMs) const;

private:
    QSettings *_preferences;
    QHash<QString, qint64> _failedAtMs;
};
