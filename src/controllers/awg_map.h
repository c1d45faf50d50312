#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// The AWG-family links of one subscription by normalised display name, in insertion
// order. Setting a name again takes the later link but keeps the first place, and the
// searches below answer with the first entry in that order. Lookups by name and by
// core are hashed and the containment scan skips most entries by their characters, so
// pairing a large subscription stays fast.
class AwgMap {
public:
    void insert(const QString &key, const QString &link);

    std::optional<QString> linkFor(const QString &key) const;
    // The first entry whose key has this core (see ServerCatalogue::remarkCore).
    std::optional<QString> firstWithCore(const QString &core) const;
    // The first entry whose key contains `key` or is contained in it.
    std::optional<QString> firstOverlapping(const QString &key) const;

private:
    struct Entry {
        QString key;
        QString link;
        quint64 characters; // see characterMask
    };
    QList<Entry> _entries;
    QHash<QString, qsizetype> _positionOfKey;
    QHash<QString, qsizetype> _firstPositionOfCore;
};
