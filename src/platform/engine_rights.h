#pragma once

#include <QString>
#include <QtGlobal>

// Whether sing-box, started from this process, may make its TUN device and set the routes
// and rules: that takes CAP_NET_ADMIN in the engine itself. What counts is what the engine
// holds once it runs, not what this process holds: a capability that is only effective
// here is not passed on at exec. Root passes on what its bounding set allows; anyone else
// passes on only an ambient capability, or the engine's file carries it.
namespace engine_rights {

// What decides it, as read off this process and the engine's file.
struct ProcessRights {
    bool root = false;               // effective uid 0
    quint64 bounding = 0;            // the capability bounding set
    quint64 ambient = 0;             // the ambient set, kept across exec
    bool noNewPrivileges = false;    // file capabilities are not granted at exec
    quint64 engineFilePermitted = 0; // the permitted capabilities the engine's file carries
};

bool engineMayMakeTunnel(const ProcessRights &rights);

// The same for this process and the engine at `enginePath`. On Windows the right is the
// engine service's; a client that runs sing-box itself is not asked.
bool engineMayMakeTunnel(const QString &enginePath);

} // namespace engine_rights
