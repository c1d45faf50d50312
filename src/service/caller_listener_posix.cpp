#include "service/caller_listener.h"

#include "engine/service_message.h"
#include "service/connection_caps.h"
#include "service/logind_sessions.h"
#include "support/task_scope.h"

#include <QDBusConnection>
#include <QDebug>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

using namespace std::chrono_literals;

// sd_listen_fds(3): systemd passes its sockets from descriptor 3 on, and names the
// process they are for.
constexpr int firstPassedDescriptor = 3;
// A person's client holds a connection or two; a flood of one account ends here, far
// below the descriptors the service has, so the others' callers are still accepted.
constexpr int connectionsPerAccount = 16;
constexpr int connectionsInAll = 256;
// Out of descriptors or kernel memory, the listener accepts nothing for this long and
// then tries again; the connections wait in the socket's queue meanwhile. Accepting on
// would spin, and closing the socket would end the service for everyone.
constexpr auto acceptPause = 250ms;
// At most this many connections are taken in one turn of the event loop, so a flood
// never keeps the connected callers' messages waiting.
constexpr int acceptsPerTurn = 64;
// What a caller may send while logind is asked about it, before the service reads it.
constexpr qint64 unreadWhileAsking = 64 * 1024;
constexpr uid_t nobodyUid = 65534;

QString errorText(const char *call)
{
    return QString::fromLatin1(call) + QStringLiteral(": ") + qt_error_string(errno);
}

std::optional<int> passedSocket()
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

// The socket systemd passed, made ready for the event loop: non-blocking, and closed in
// the engine and every other child.
std::optional<QString> preparePassed(int descriptor)
{
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening)
        return QStringLiteral("descriptor %1 is no listening socket").arg(descriptor);
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC) != 0)
        return errorText("fcntl");
    return std::nullopt;
}

// A socket file at `address` that nobody listens on any more: a service that ended
// without removing it. Anything else there (a live socket, a file, a link) stays.
bool isStale(const sockaddr_un &address)
{
    struct stat info {};
    if (::lstat(address.sun_path, &info) != 0 || !S_ISSOCK(info.st_mode))
        return false;
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    const bool refused =
        ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 &&
        errno == ECONNREFUSED;
    ::close(probe);
    return refused;
}

// A socket address for `path`, when it fits.
std::optional<sockaddr_un> socketAddress(const QByteArray &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || path.size() >= qsizetype(sizeof address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return address;
}

// A listening socket at `path` that every local user may connect to: the policy decides
// what each of them may do. It is made under a name of its own beside `path` and renamed
// into place once it listens, so that the path never names a socket that refuses: a caller
// that sees it (a client starting with the service) can connect at once.
std::variant<int, QString> listeningAt(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const QByteArray making = name + ".new-" + QByteArray::number(::getpid());
    const std::optional<sockaddr_un> address = socketAddress(name);
    const std::optional<sockaddr_un> made = socketAddress(making);
    if (!address || !made)
        return QStringLiteral("no socket path of 1 to %1 bytes").arg(sizeof(sockaddr_un::sun_path) - 13);
    struct stat there {};
    if (::lstat(address->sun_path, &there) == 0 && !isStale(*address)) {
        errno = EADDRINUSE;
        return errorText("bind");
    }
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0)
        return errorText("socket");
    ::unlink(made->sun_path);
    const char *failed = ::bind(descriptor, reinterpret_cast<const sockaddr *>(&*made), sizeof *made) != 0
                             ? "bind"
                         : ::chmod(made->sun_path, 0666) != 0               ? "chmod"
                         : ::listen(descriptor, SOMAXCONN) != 0             ? "listen"
                         : ::rename(made->sun_path, address->sun_path) != 0 ? "rename"
                                                                            : nullptr;
    if (failed) {
        const QString error = errorText(failed);
        ::unlink(made->sun_path);
        ::close(descriptor);
        return error;
    }
    return descriptor;
}

// UID_MIN of /etc/login.defs, the first uid that useradd gives a person.
uid_t firstPersonUid()
{
    QFile definitions(QStringLiteral("/etc/login.defs"));
    if (definitions.open(QIODevice::ReadOnly)) {
        while (!definitions.atEnd()) {
            const QList<QByteArray> words = definitions.readLine().simplified().split(' ');
            bool number = false;
            const uint uid = words.size() >= 2 && words.at(0) == "UID_MIN" ? words.at(1).toUInt(&number) : 0;
            if (number)
                return uid;
        }
    }
    return 1000; // login.defs' own default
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

std::optional<gid_t> groupNamed(const QString &name)
{
    const QByteArray encoded = QFile::encodeName(name);
    // A group with many members needs more room than most.
    for (std::vector<char> buffer(16384); buffer.size() <= 1024 * 1024; buffer.resize(buffer.size() * 4)) {
        group entry{};
        group *found = nullptr;
        const int error = ::getgrnam_r(encoded.constData(), &entry, buffer.data(), buffer.size(), &found);
        if (error != ERANGE)
            return error == 0 && found ? std::optional(found->gr_gid) : std::nullopt;
    }
    return std::nullopt;
}

// The caller's supplementary groups as they were when it connected (SO_PEERGROUPS): the
// groups its process holds, not what /etc/group says now.
std::vector<gid_t> peerGroups(int descriptor)
{
    std::vector<gid_t> groups(64);
    for (;;) {
        auto size = socklen_t(groups.size() * sizeof(gid_t));
        if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) == 0) {
            groups.resize(size / sizeof(gid_t));
            return groups;
        }
        if (errno != ERANGE || size <= groups.size() * sizeof(gid_t))
            return {};
        groups.resize(size / sizeof(gid_t));
    }
}

class SocketCallerListener : public CallerListener {
public:
    explicit SocketCallerListener(QString serviceGroup)
        : _serviceGroup(std::move(serviceGroup)),
          _firstPersonUid(firstPersonUid())
    {
    }

    // The socket's file stays: systemd's is systemd's, and one at a path is taken again by
    // the next start (a stale socket is replaced there).
    ~SocketCallerListener() override
    {
        _notifier.reset();
        if (_descriptor >= 0)
            ::close(_descriptor);
    }

    std::optional<QString> listen(const QString &address) override
    {
        const std::optional<int> passed = address.isEmpty() ? passedSocket() : std::nullopt;
        if (passed) {
            if (const std::optional<QString> error = preparePassed(*passed))
                return QStringLiteral("cannot listen on the socket systemd passed: ") + *error;
            _watch(*passed);
            return std::nullopt;
        }
        const QString path = address.isEmpty() ? service_message::defaultAddress() : address;
        std::variant<int, QString> opened = listeningAt(path);
        if (const QString *error = std::get_if<QString>(&opened))
            return QStringLiteral("cannot listen at %1: %2").arg(path, *error);
        _watch(std::get<int>(opened));
        return std::nullopt;
    }

private:
    void _watch(int descriptor)
    {
        _descriptor = descriptor;
        _notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        QObject::connect(_notifier.get(), &QSocketNotifier::activated, this, [this] { _acceptSome(); });
    }

    void _acceptSome()
    {
        for (int taken = 0; taken < acceptsPerTurn; ++taken) {
            const int accepted = ::accept4(_descriptor, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (accepted >= 0) {
                _admit(accepted);
                continue;
            }
            // The connection that failed is gone, the next may be fine.
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                _pause(errno);
            else if (std::exchange(_paused, false))
                qInfo().noquote() << "accepting callers again: none is left waiting";
            return;
        }
    }

    void _pause(int error)
    {
        if (!std::exchange(_paused, true))
            qWarning().noquote() << "cannot accept callers:" << qt_error_string(error)
                                 << "- they wait and are accepted as soon as the service can again";
        _notifier->setEnabled(false);
        QTimer::singleShot(acceptPause, this, [this] { _notifier->setEnabled(true); });
    }

    void _admit(int descriptor)
    {
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
            emit callerRefused(errorText("SO_PEERCRED"));
            ::close(descriptor);
            return;
        }
        const QString account = QString::number(peer.uid);
        if (const std::optional<ConnectionCaps::Refusal> refusal = _caps.admit(account)) {
            if (refusal->first)
                emit callerRefused(
                    QStringLiteral("%1 (uid %2) %3").arg(accountNameOf(peer.uid), account, refusal->reason));
            ::close(descriptor);
            return;
        }
        auto *socket = new QLocalSocket;
        QObject::connect(socket, &QObject::destroyed, this, [this, account] { _caps.release(account); });
        if (!socket->setSocketDescriptor(descriptor)) {
            emit callerRefused(QStringLiteral("cannot take a connection: ") + socket->errorString());
            ::close(descriptor);
            delete socket;
            return;
        }
        CallerIdentity caller;
        caller.account = account;
        caller.accountName = accountNameOf(peer.uid);
        caller.administrator = peer.uid == 0;
        caller.systemAccount = peer.uid < _firstPersonUid || peer.uid == nobodyUid ||
                               caller.accountName == QLatin1String("nobody");
        caller.serviceGroup = _inServiceGroup(descriptor, peer.gid);
        caller.pid = peer.pid;
        // Only where it decides anything is logind asked.
        if (caller.administrator || caller.systemAccount || caller.serviceGroup) {
            emit callerConnected(socket, caller);
            return;
        }
        TaskScope::launch(_handOverAtSeat(socket, caller, peer.uid));
    }

    bool _inServiceGroup(int descriptor, gid_t primary) const
    {
        const std::optional<gid_t> wanted = groupNamed(_serviceGroup);
        if (!wanted)
            return false;
        const std::vector<gid_t> groups = peerGroups(descriptor);
        return primary == *wanted || std::find(groups.begin(), groups.end(), *wanted) != groups.end();
    }

    // Hands the caller over once logind has said whether it sits at the machine.
    QCoro::Task<> _handOverAtSeat(QPointer<QLocalSocket> socket, CallerIdentity caller, uid_t uid)
    {
        const QPointer<SocketCallerListener> self(this);
        socket->setReadBufferSize(unreadWhileAsking);
        caller.interactive = co_await logind_sessions::activeOnSeat(QDBusConnection::systemBus(), uid);
        if (!socket)
            co_return;
        if (!self || socket->state() != QLocalSocket::ConnectedState) {
            socket->deleteLater();
            co_return;
        }
        socket->setReadBufferSize(0);
        emit callerConnected(socket, caller);
    }

    QString _serviceGroup;
    uid_t _firstPersonUid;
    int _descriptor = -1;
    std::unique_ptr<QSocketNotifier> _notifier;
    ConnectionCaps _caps{connectionsPerAccount, connectionsInAll};
    bool _paused = false; // since the queue of waiting connections was last empty
};

} // namespace

std::unique_ptr<CallerListener> CallerListener::create(const QString &serviceGroup)
{
    return std::make_unique<SocketCallerListener>(serviceGroup);
}
