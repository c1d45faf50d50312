#pragma once

#include "platform/link_receiver.h"

class QLocalServer;
class QLocalSocket;

// One client per user account. The first start listens on the user's local
// socket; a later start hands its sign-in link (or, without one, a request to
// come to the front) to the first and ends. What arrives on the socket comes
// from another process and is checked before it goes anywhere.
class SingleInstance : public LinkReceiver {
    Q_OBJECT
public:
    // `arguments` is the command line, the program first.
    SingleInstance(QString serverName, const QStringList &arguments, QObject *parent = nullptr);

    // The first argument that is a "duvozedad:" link: Windows and Linux start a
    // scheme's handler with the link as an argument.
    static std::optional<QString> startLinkFrom(const QStringList &arguments);
    // One message from another start, its line feed included: the link, or an
    // empty text asking the window to come forward; none for anything else.
    static std::optional<QString> readMessage(const QByteArray &line);

    std::optional<QString> startLink() const override { return _startLink; }

    // Gives the start link (or the request to come forward) to a client that
    // already runs for this user; true when one took it and this start can end.
    bool handOver();
    // Listens for later starts; false when the socket could not be set up, and
    // the client then runs on without receiving later links.
    bool listen();

    static constexpr qsizetype maxMessageBytes = 4096;

private:
    void _accept();
    void _read(QLocalSocket *socket);

    QString _serverName;
    std::optional<QString> _startLink;
    QLocalServer *_server = nullptr;
};
