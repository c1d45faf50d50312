#pragma once

#include <QString>

// A directory that only this user account can enter, for the client's own files that
// other local users must neither read nor plant: the sing-box configuration and the
// single-instance socket. On Linux the user's runtime directory where it is a proper
// one (owned by the user, closed to others), else "lumiva-vpn" in the user's cache
// directory (~/.cache), created owner-only and refused when it is not. On Windows the
// temporary directory, which is the user's own.
struct PrivateDirectory {
    QString path;
    QString error; // why there is none; empty when `path` holds it

    bool ok() const { return error.isEmpty(); }
    // `fileName` inside it, with the platform's separators.
    QString filePath(const QString &fileName) const;

    static PrivateDirectory forCurrentUser();
    // The directory at `path`, created for this account alone when missing; one that
    // exists must be that already. On Linux: this account's, closed to others. On Windows,
    // where the engine service is its one user: SYSTEM's and Administrators' alone, with a
    // protected DACL (admin_only_rules), no link, and no other entry.
    static PrivateDirectory at(const QString &path);
};
