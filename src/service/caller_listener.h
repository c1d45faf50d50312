#pragma once

#include "service/caller_identity.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QLocalSocket;

// Where clients reach the service, and who each of them is. Linux: a Unix socket,
// the one systemd passes (socket activation) or one at a path; the caller from
// SO_PEERCRED, SO_PEERGROUPS and logind; a capped number of connections for each
// account and in all, and a listener that no caller can close: out of descriptors, it
// waits and accepts again. Windows: a named pipe that only the service creates, with an
// explicit DACL, and refused to remote clients; the caller read by impersonation.
class CallerListener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CallerListener() override = default;

    // Linux: members of `serviceGroup` may take the idle engine without a seat of their
    // own. Windows has no such group: its pipe admits interactive users and administrators
    // only.
    static std::unique_ptr<CallerListener> create(const QString &serviceGroup);

    // Starts listening at `address`; empty: on Linux the socket systemd passes, else
    // service_message::defaultAddress(). Gives why it cannot, or none.
    virtual std::optional<QString> listen(const QString &address) = 0;

signals:
    // A connection and whoever made it; the receiver owns `socket` from here.
    void callerConnected(QLocalSocket *socket, const CallerIdentity &caller);
    // A connection closed before its first message because its caller could not be
    // told or holds too many; for the service's log.
    void callerRefused(const QString &reason);
};
