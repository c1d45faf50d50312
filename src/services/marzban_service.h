#pragma once

#include "models/sub_result.h"
#include "support/service_settings.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QString>
#include <chrono>

class Clock;

// The subscription client: an access key in, the subscription's links out.
// Every failure is a SubResult (none escapes as an exception); nothing is kept
// between calls, so several fetches may run at once.
class MarzbanService {
public:
    // Bounds each request from sending it until the whole answer is in.
    static constexpr std::chrono::milliseconds requestTimeout{10'000};
    // A subscription is a few kilobytes; reading stops beyond this many bytes, so a
    // server that never ends its body cannot grow the client's memory.
    static constexpr qint64 maxBodyBytes = 8 * 1024 * 1024;

    // `network` must outlive every fetch started here.
    MarzbanService(QNetworkAccessManager &network, Clock &clock, ServiceSettings settings);

    // The access key from typed, pasted or linked text: a bare key, the key out of a
    // "/sub/" address, or any other http(s) address reduced to scheme, host, port and path.
    static QString normalizeToken(const QString &text);

    // Asks the primary address, then the fallback, one after the other; an answer
    // (invalid) wins over a failure to reach a server (networkError).
    QCoro::Task<SubResult> fetchLinks(QString key);

    // What the body of a 200 answer says: its bytes read by the Content-Type's
    // charset, decoded and walked line by line. `endpoint` ("host:port") starts
    // every diagnostic message. Pure; never throws.
    static SubResult parseBody(const QString &endpoint, const QByteArray &body,
                               const QByteArray &contentType);

private:
    QCoro::Task<SubResult> _fetchOnce(QString url, QNetworkAccessManager &network);
    // Base64 (either alphabet, "=" or "%3D" padding) of UTF-8 text, else `text` as it is.
    static QString _decodeBody(const QString &text);

    QNetworkAccessManager &_network;
    // The fallback is asked through a manager of its own: Qt reads an answer's head on
    // its manager's thread, byte by byte, and a primary that sends a head of many
    // megabytes would hold that thread (and a fallback queued behind it) long after
    // its own 10 s are up.
    QNetworkAccessManager _fallbackNetwork;
    Clock &_clock;
    ServiceSettings _settings;
};
