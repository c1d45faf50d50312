#include "controllers/awg_map.h"

void VpnController::AwgMap::insert(const QString &key, const QString &link)
{
    if (const auto known = _positionOfKey.constFind(key); known != _positionOfKey.cend()) {
        _entries[*known].link = link;
        return;
    }
    const qsizetype position = _entries.size();
    _entries.append({key, link});
    _positionOfKey.insert(key, position);
    const QString core = _remarkCore(key);
    if (!_firstPositionOfCore.contains(core))
        _firstPositionOfCore.insert(core, position);
}

std::optional<QString> VpnController::AwgMap::linkFor(const QString &key) const
{
    const auto known = _positionOfKey.constFind(key);
    if (known == _positionOfKey.cend())
        return std::nullopt;
    return _entries[*known].link;
}

std::optional<QString> VpnController::AwgMap::firstWithCore(const QString &core) const
{
    const auto known = _firstPositionOfCore.constFind(core);
    if (known == _firstPositionOfCore.cend())
        return std::nullopt;
    return _entries[*known].link;
}

std::optional<QString> VpnController::AwgMap::firstOverlapping(const QString &key) const
{
    // The empty name is part of every name, so it would pair anything with anything;
    // a blank display name only pairs by being equal.
    if (key.isEmpty())
        return std::nullopt;
    for (const Entry &entry : _entries) {
        if (!entry.key.isEmpty() && (key.contains(entry.key) || entry.key.contains(key)))
            return entry.link;
    }
    return std::nullopt;
}
