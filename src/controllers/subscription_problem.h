#pragma once

#include <QMetaType>
#include <QString>

// Why a connect (or the start's fetch of a key this run has not seen accepted) got no
// locations from the subscription server, as a kind and its detail; `text()` is the
// sentence the main screen shows: what happened and what to do. A default value is no
// problem. An expired subscription is not one: it has its own banner.
struct SubscriptionProblem {
    enum class Kind {
        none,
        unreachable, // no subscription address answered; detail: the subscription client's message
        refused,     // the service does not take the key (HTTP 404, "invalid"); detail: the same
    };

    Kind kind = Kind::none;
    QString detail;

    explicit operator bool() const { return kind != Kind::none; }
    bool operator==(const SubscriptionProblem &) const = default;

    QString text() const;
};
Q_DECLARE_METATYPE(SubscriptionProblem)
