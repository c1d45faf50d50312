#pragma once

#include <QString>
#include <optional>

// Why an engine did not come up, or ended without being asked to. What the user reads of
// it is the controller's (ConnectionError); what the service's log reads is `detail`.
struct EngineFailure {
    enum class Kind {
        launchFailed,     // sing-box could not be started; detail: the system's description
        configNotWritten, // its configuration could not be written; detail: why
        recordNotWritten, // the engine's record could not be written, so none runs; detail: why
        linkUnusable,     // the link gives the engine nothing to run (an AWG configuration
                          // that cannot be converted, a link of the other engine's family)
        noTunnelRight,    // sing-box would not get the right to make its TUN device
        exited,           // it ended by itself, before its start or after; exitCode (none for an
                          // engine taken over), detail: its last fatal line, else its last error
        startTimedOut,    // no start line within the start deadline; detail: the log by then
        serviceGone,      // the engine service went away or did not answer in time; detail: how
        serviceStopping,  // the engine service stops, and its engine with it
        busy,             // another account or session owns the machine's engine; detail: whose
        refused,          // the engine service refused the request; detail: why, as it logs it
        noGuard,          // the guard that keeps traffic inside the tunnel could not be put in
                          // force, so no engine starts; detail: why
    };

    Kind kind = Kind::launchFailed;
    QString detail;
    std::optional<int> exitCode;

    bool operator==(const EngineFailure &) const = default;
};

// A runner call's outcome: nothing when it went as asked.
using EngineOutcome = std::optional<EngineFailure>;
