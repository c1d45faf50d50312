#pragma once

#include <QString>
#include <QtGlobal>

// Who is at the other end of a connection to the service, as the system says, never
// as the caller claims: SO_PEERCRED, SO_PEERGROUPS and logind on Linux, the impersonated
// token on Windows.
struct CallerIdentity {
    enum class Integrity { untrusted, low, medium, high, system };

    // The account: a Linux uid in decimal ("1000") or a Windows SID ("S-1-5-21-…-1001").
    QString account;
    // What others are told when this caller owns the engine: "alice", "PC\alice".
    QString accountName;
    // The Windows session the caller runs in; -1 where sessions are not told apart (Linux).
    qint64 session = -1;
    Integrity integrity = Integrity::medium;
    // root, or a member of Administrators whose token is elevated.
    bool administrator = false;
    // An account that no person signs in with: on Linux a uid below UID_MIN of
    // /etc/login.defs (daemons, root's uid included) or nobody.
    bool systemAccount = false;
    // Signed in at the machine itself: on Linux an active logind session on a seat (an
    // SSH session has none), on Windows an interactive logon.
    bool interactive = false;
    // In the group the install makes for people who may use the VPN without a seat of
    // their own (SSH users, a machine without a screen); Linux only.
    bool serviceGroup = false;
    // For the log only: a process id decides nothing, since it can pass to another process.
    qint64 pid = 0;

    bool operator==(const CallerIdentity &) const = default;
};
