#pragma once

#include "services/report_fields.h"

#include <QCoro/QCoroTask>
#include <QString>

class Clock;
class QNetworkAccessManager;

// Posts diagnostic reports to the service's log endpoint. Fire-and-forget:
// nothing waits, nothing is retried, no failure is ever shown.
class DevLogService {
public:
    DevLogService(QNetworkAccessManager &network, Clock &clock, QString endpoint);

    void send(ReportFields fields);

private:
    QCoro::Task<> _sendAsync(ReportFields fields);

    QNetworkAccessManager &_network;
    Clock &_clock;
    QString _endpoint;
};
