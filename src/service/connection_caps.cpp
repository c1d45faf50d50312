#include "service/connection_caps.h"

std::optional<ConnectionCaps::Refusal> ConnectionCaps::admit(const QString &account)
{
    const int mine = _openOf.value(account);
    if (mine >= _perAccount) {
        const bool first = !_refusing.contains(account);
        _refusing.insert(account);
        return Refusal{
            QStringLiteral("holds %1 connections, the most one account may; further ones are refused "
                           "until one closes")
                .arg(mine),
            first};
    }
    if (_open >= _total) {
        const bool first = !_refusingAll;
        _refusingAll = true;
        return Refusal{
            QStringLiteral("finds %1 connections open, the most the service holds; further ones are "
                           "refused until one closes")
                .arg(_open),
            first};
    }
    ++_openOf[account];
    ++_open;
    return std::nullopt;
}

void ConnectionCaps::release(const QString &account)
{
    const auto found = _openOf.find(account);
    if (found == _openOf.end())
        return;
    if (--*found == 0)
        _openOf.erase(found);
    --_open;
    _refusing.remove(account);
    _refusingAll = false;
}
