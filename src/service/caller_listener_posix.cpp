#include "service/caller_listener.h"

#include "engine/service_message.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// sd_listen_fds(3): systemd passes its sockets from descriptor 3 on, and names the
// process they are for.
constexpr int firstPassedDescriptor = 3;

std::optional<qintptr> passedSocket()
{
    if (qEnvironmentVariableIntValue("LISTEN_PID") != ::getpid() ||
        qEnvironmentVariableIntValue("LISTEN_FDS") < 1)
        return std::nullopt;
    // Not for the engine or any other child.
    qunsetenv("LISTEN_PID");
    qunsetenv("LISTEN_FDS");
    qunsetenv("LISTEN_FDNAMES");
    return firstPassedDescriptor;
}

QString accountNameOf(uid_t uid)
{
    passwd entry{};
    passwd *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

class SocketCallerListener : public CallerListener {
public:
    SocketCallerListener()
    {
        QObject::connect(&_server, &QLocalServer::newConnection, this, [this] { _acceptAll(); });
    }

    std::optional<QString> listen(const QString &address) override
    {
        if (address.isEmpty()) {
            if (const std::optional<qintptr> passed = passedSocket()) {
                if (_server.listen(*passed))
                    return std::nullopt;
                return QStringLiteral("cannot listen on the socket systemd passed: ") + _server.errorString();
            }
        }
        const QString path = address.isEmpty() ? service_message::defaultAddress() : address;
        // Every local user may connect; the policy decides what each of them may do.
        _server.setSocketOptions(QLocalServer::WorldAccessOption);
        if (_server.listen(path))
            return std::nullopt;
        return QStringLiteral("cannot listen at %1: %2").arg(path, _server.errorString());
    }

private:
    void _acceptAll()
    {
        while (QLocalSocket *socket = _server.nextPendingConnection()) {
            ucred peer{};
            socklen_t size = sizeof peer;
            if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
                emit callerRefused(QStringLiteral("SO_PEERCRED failed: ") +
                                   QString::fromLocal8Bit(strerror(errno)));
                socket->abort();
                socket->deleteLater();
                continue;
            }
            CallerIdentity caller;
            caller.account = QString::number(peer.uid);
            caller.accountName = accountNameOf(peer.uid);
            caller.administrator = peer.uid == 0;
            caller.pid = peer.pid;
            socket->setParent(nullptr);
            emit callerConnected(socket, caller);
        }
    }

    QLocalServer _server;
};

} // namespace

std::unique_ptr<CallerListener> CallerListener::create() { return std::make_unique<SocketCallerListener>(); }
