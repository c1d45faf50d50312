#pragma once

#include "platform/link_receiver.h"

#include <chrono>
#include <memory>

class Clock;
class InstanceLock;
class QLocalServer;
class QLocalSocket;

// One client per user session (on Linux per user, whose sessions share one runtime
// directory). The first start holds the session's lock and listens
// on the user's local socket; a later start hands its sign-in link (or, without one,
// a request to come to the front) to the first and ends. What arrives on the socket
// comes from another process and is checked before it goes anywhere.
class SingleInstance : public LinkReceiver {
    Q_OBJECT
public:
    // `arguments` is the command line, the program first.
    SingleInstance(QString serverName, const QStringList &arguments, Clock &clock, QObject *parent = nullptr);
    ~SingleInstance() override;

    // A "duvozedad:" link, in any case of its scheme.
    static bool isSignInLink(const QString &argument);
    // The first argument that is a sign-in link: Windows and Linux start a scheme's
    // handler with the link as an argument.
    static std::optional<QString> startLinkFrom(const QStringList &arguments);
    // One message from another start, its line feed included: the link, or an
    // empty text asking the window to come forward; none for anything else.
    static std::optional<QString> readMessage(const QByteArray &line);

    std::optional<QString> startLink() const override { return _startLink; }

    // Decides whether this start is the session's client: true when it took the lock
    // named `lockName` (it then listens), also when the holder ended within `patience`
    // (a client that was quitting); false when another client holds it, and the start
    // link (or the request to come forward) was handed to that client, which is given
    // `patience` to start listening. Never two clients: a holder that never answers
    // ends this start all the same. Without a lock to be had, a client that
    // answers is handed the start and any other start goes on.
    bool claim(const QString &lockName, std::chrono::milliseconds patience = handOverPatience);
    // Gives the start link (or the request to come forward) to a client that
    // already runs for this user; true when one took it and this start can end.
    bool handOver();
    // Listens for later starts; false when the socket could not be set up, and
    // the client then runs on without receiving later links. A listening socket that
    // fails later (Qt closes it when an accept fails) is set up again within
    // `listenCheckInterval`.
    bool listen();
    bool isListening() const;
    // Stops listening for good; a later start then waits for this client's lock.
    void refuseLaterStarts() override;

    static constexpr std::chrono::seconds listenCheckInterval{10};
    // How long a second start waits for the first to listen: the first takes the lock
    // before it has built its application and socket.
    static constexpr std::chrono::milliseconds handOverPatience{10'000};

    static constexpr qsizetype maxMessageBytes = 4096;

private:
    bool _listen();
    void _checkListening();
    void _accept();
    void _read(QLocalSocket *socket);

    QString _serverName;
    Clock &_clock;
    std::optional<QString> _startLink;
    std::unique_ptr<InstanceLock> _lock;
    QLocalServer *_server = nullptr;
    bool _refusing = false;
};
