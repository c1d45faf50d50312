#pragma once

#include "service/guard_rules.h"

#include <QHash>
#include <QString>
#include <optional>

// What the guard must keep across a restart of the service, where only the service may
// write it (kept_state: a file, or on Windows a registry value): whether the user wants
// protection (for this boot only), the two settings, and the addresses it last let through,
// with the names they were looked up for (the guard drops DNS outside the tunnel, so a
// restarted service may not be able to ask again).
struct GuardIntent {
    bool protecting = false;
    bool allowLan = false;
    bool lockdown = false;
    QList<guard_rules::Destination> engine;
    QList<guard_rules::Destination> reachable;
    QHash<QString, QList<QHostAddress>> names;

    bool operator==(const GuardIntent &) const = default;

    // The intent kept at `path`; a user's wish for protection only when it was made in this
    // boot. A missing or unreadable file is no intent at all.
    static GuardIntent read(const QString &path);
    // Kept at `path`, written whole or not at all; why it could not be, or none.
    std::optional<QString> write(const QString &path) const;
};
