#include "controllers/awg_map.h"

#include "controllers/server_catalogue.h"

namespace {
// The characters of a text folded into 64 bits. A text can only be part of another
// whose mask covers its own, which rules out most entries without a substring search.
quint64 characterMask(QStringView text)
{
    quint64 mask = 0;
    for (QChar character : text)
        mask |= quint64(1) << (character.unicode() % 64);
    return mask;
}
} // namespace

void AwgMap::insert(const QString &key, const QString &link)
{
    if (const auto known = _positionOfKey.constFind(key); known != _positionOfKey.cend()) {
        _entries[*known].link = link;
        return;
    }
    const qsizetype position = _entries.size();
    _entries.append({key, link, characterMask(key)});
    _positionOfKey.insert(key, position);
    const QString core = ServerCatalogue::remarkCore(key);
    if (!_firstPositionOfCore.contains(core))
        _firstPositionOfCore.insert(core, position);
}

std::optional<QString> AwgMap::linkFor(const QString &key) const
{
    const auto known = _positionOfKey.constFind(key);
    if (known == _positionOfKey.cend())
        return std::nullopt;
    return _entries[*known].link;
}

std::optional<QString> AwgMap::firstWithCore(const QString &core) const
{
    const auto known = _firstPositionOfCore.constFind(core);
    if (known == _firstPositionOfCore.cend())
        return std::nullopt;
    return _entries[*known].link;
}

std::optional<QString> AwgMap::firstOverlapping(const QString &key) const
{
    // The empty name is part of every name, so it would pair anything with anything;
    // a blank display name only pairs by being equal.
    if (key.isEmpty())
        return std::nullopt;
    const quint64 characters = characterMask(key);
    for (const Entry &entry : _entries) {
        if (entry.key.isEmpty())
            continue;
        const bool mayHoldEntry = (entry.characters & ~characters) == 0;
        const bool mayBeHeld = (characters & ~entry.characters) == 0;
        if ((mayHoldEntry && key.contains(entry.key)) || (mayBeHeld && entry.key.contains(key)))
            return entry.link;
    }
    return std::nullopt;
}
