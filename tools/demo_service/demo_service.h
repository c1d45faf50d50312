#pragma once

#include "http_listener.h"
#include "location_server.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// The demo service on loopback: a primary and a fallback subscription address
// that answer the demo keys as the real service would, a "/devlog" endpoint that
// keeps every report it receives, and the TCP ports of the demo's servers.
// Everything stays on this machine.
class DemoService : public QObject {
    Q_OBJECT
public:
    static constexpr char activeKey[] = "lumiva-demo-key";
    static constexpr char expiredKey[] = "lumiva-demo-expired";
    // Every other key is unknown too; this one is printed for trying it out.
    static constexpr char unknownKey[] = "lumiva-demo-unknown";

    // `directory` receives endpoints.env (the three client settings, written
    // once everything listens) and devlog.jsonl (one received report per line).
    explicit DemoService(QString directory, QObject *parent = nullptr);

    // Starts listening; the reason when it cannot.
    std::optional<QString> start();

private:
    HttpResponse _answer(const HttpRequest &request);
    HttpResponse _subscription(const QByteArray &key) const;
    HttpResponse _keepReport(const QByteArray &body);
    std::optional<QString> _writeEndpoints() const;
    void _printWelcome() const;

    QString _directory;
    HttpListener _primary;
    HttpListener _fallback;
    std::vector<std::unique_ptr<LocationServer>> _locations;
    QByteArray _subscriptionBody;
};
