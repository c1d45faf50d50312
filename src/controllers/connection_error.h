#pragma once

#include <QString>

// What went wrong with the connection, as a kind and its detail; `text()` is the
// sentence that reports carry and the main screen shows. A default value is no
// error. The shared-exit kind is a notice rather than a failure: SPEED found no AWG
// link of the location's own and goes out through the subscription's shared node.
struct ConnectionError {
    enum class Kind {
        none,
        channel,          // the runner's event channel failed; detail: its error
        permissionDenied, // the system refused the VPN permission
        engine,           // an "error:" event; detail: its text (may be empty)
        noLink,           // nothing to connect with; detail: the engine and the links known
        awgUnreadable,    // an AWG-family link that gives no WireGuard configuration
        linkUnreadable,   // another link that gives no document; detail: the link's start
        launchFailed,     // the runner could not start the engine; detail: its failure
        platformCall,     // a platform call of the runner failed; detail: its failure text
        startTimeout,     // sing-box did not come up in 25 s; detail: the end of its log
        sharedExit,       // detail: the selected location's name
    };

    Kind kind = Kind::none;
    QString detail;

    explicit operator bool() const { return kind != Kind::none; }
    bool operator==(const ConnectionError &) const = default;

    QString text() const;
};
