#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class Clock;
class QTcpServer;
class QTcpSocket;

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// One request as the server read it off the wire.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;  // path and query exactly as sent, e.g. "/sub/abc%2B?x=1"
    HeaderList headers; // in arrival order, names as sent
    QByteArray body;
    QHostAddress peer; // who sent it

    // The first value of a header (names compared case-insensitively), none when absent.
    std::optional<QByteArray> header(const QByteArray &name) const;
};

// What the server does with one request.
struct ScriptedResponse {
    enum class Ending {
        answer,         // status line, headers and body, then the connection closes
        neverAnswer,    // the connection stays open and silent
        dropConnection, // the connection closes without a byte of answer
    };

    static constexpr qint64 endless = -1;

    int status = 200;
    HeaderList headers; // Content-Length and "Connection: close" are added unless given
    QByteArray body;
    std::chrono::milliseconds delay{0}; // before answering or dropping, on the server's clock
    Ending ending = Ending::answer;
    // The body is sent this many times over, written as the connection drains so the
    // server never holds more than a window of it; `endless`: without Content-Length,
    // and the connection is never closed.
    qint64 repeats = 1;
    // false: no Content-Length; the body ends where the connection closes.
    bool announceLength = true;
    // Above zero: the whole answer, head and body, goes out one byte per interval on
    // the server's clock.
    std::chrono::milliseconds dripInterval{0};

    static ScriptedResponse ok(QByteArray body, QByteArray contentType = "text/plain; charset=utf-8");
    static ScriptedResponse withStatus(int status, QByteArray body = {});
    static ScriptedResponse neverAnswer();
    static ScriptedResponse dropConnection();
    // 200 with `piece` repeated `times` times (`endless`: a body that never ends).
    static ScriptedResponse repeated(QByteArray piece, qint64 times,
                                     QByteArray contentType = "text/plain; charset=utf-8");
    // 200 with `body` sent one byte per `interval`.
    static ScriptedResponse drip(QByteArray body, std::chrono::milliseconds interval);
};

// A real HTTP/1.1 server on a random loopback port, plain or TLS, for tests that
// exercise the client's own network stack. Each request is answered by the next
// queued response, else by the standing one (200 with an empty body at first),
// and recorded. Delays run on the clock given (a VirtualClock in tests that must
// not wait), or on real timers when none is given.
//
// TLS uses the test certificate for 127.0.0.1/localhost under tests/support/certs;
// clients trust it only through configurationTrustingTestCa().
class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    enum class Transport { plain, tls };

    explicit LocalHttpServer(Transport transport = Transport::plain, Clock *clock = nullptr,
                             QObject *parent = nullptr);
    ~LocalHttpServer() override;

    bool isListening() const;
    quint16 port() const;
    // "http://ADDRESS:PORT" (https for TLS) followed by `path`; the address is 127.0.0.1
    // unless the server was moved.
    QString url(const QString &path = {}) const;
    // Listens at `address` and `port` instead (0: any free one); false when it cannot.
    bool moveTo(const QHostAddress &address, quint16 port = 0);

    void setResponse(ScriptedResponse response);
    void enqueue(ScriptedResponse response);

    const QList<RecordedRequest> &requests() const { return _requests; }
    // Connections accepted and not yet closed by either side.
    int openConnections() const;
    void clearRequests() { _requests.clear(); }

    static QSslCertificate testCaCertificate();
    // `base` with the test CA added to its trusted certificates.
    static QSslConfiguration configurationTrustingTestCa(
        QSslConfiguration base = QSslConfiguration::defaultConfiguration());
    // A loopback URL where nothing listens, so a connect is refused at once.
    static QString unreachableUrl(const QString &path = {});

signals:
    void requestReceived(const RecordedRequest &request);

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const ScriptedResponse &response);
    void stream(QTcpSocket *socket, const QByteArray &piece, qint64 repeats);
    void drip(QTcpSocket *socket, QByteArray rest, std::chrono::milliseconds interval);
    void afterDelay(std::chrono::milliseconds delay, QTcpSocket *socket, std::function<void()> action);

    Transport _transport;
    Clock *_clock;
    std::unique_ptr<QTcpServer> _server;
    std::deque<ScriptedResponse> _queue;
    ScriptedResponse _standing;
    QList<RecordedRequest> _requests;
    QHash<QTcpSocket *, QByteArray> _pending; // bytes of requests not yet complete
};
