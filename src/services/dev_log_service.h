#pragma once

#include "services/report_fields.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class Clock;
class QNetworkAccessManager;

// Posts diagnostic reports to the service's log endpoint. Fire-and-forget:
// nothing waits, nothing is retried, no failure is ever shown or logged.
class DevLogService {
public:
    // The application's "version+build", or none when it cannot be read.
    using VersionSource = std::function<std::optional<QString>()>;

    DevLogService(QNetworkAccessManager &network, Clock &clock, QString endpoint,
                  VersionSource versionSource = compiledInVersion);

    // Starts the post and returns at once.
    void send(ReportFields fields);

    // The report body: "ts", "app_version", then the fields in order, with the
    // secrets of "config_json" masked.
    QByteArray body(const ReportFields &fields) const;

    // Every "uuid", "password", "private_key" and "pre_shared_key" value at any
    // depth replaced by the mask; a text that is not JSON becomes the mask alone.
    static QString maskConfigJson(const QString &configJson);
    static const QString mask;

    static std::optional<QString> compiledInVersion();

private:
    QCoro::Task<> _sendAsync(ReportFields fields);
    void _loadVersion();

    QNetworkAccessManager &_network;
    Clock &_clock;
    QString _endpoint;
    VersionSource _versionSource;
    QString _appVersion;
};
