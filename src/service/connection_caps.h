#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

// How many connections the service holds open at once, for each account and in all, so
// that no account can take the descriptors and the memory everyone's callers need. A
// connection beyond a cap is refused at once.
class ConnectionCaps {
public:
    ConnectionCaps(int perAccount, int total) : _perAccount(perAccount), _total(total) {}

    struct Refusal {
        QString reason; // follows the caller's name: "holds 16 connections, …"
        // The first refusal since this cap was last below its limit: the one worth a log
        // line, the rest of a flood is not.
        bool first = false;
    };

    // Counts a new connection of `account`, or says why it is refused.
    std::optional<Refusal> admit(const QString &account);
    // A connection of `account` that admit counted has closed.
    void release(const QString &account);

private:
    int _perAccount;
    int _total;
    int _open = 0;
    QHash<QString, int> _openOf;
    QSet<QString> _refusing; // accounts at their cap that were refused since
    bool _refusingAll = false;
};
