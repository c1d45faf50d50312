#pragma once

#include "models/sub_result.h"
#include "support/service_settings.h"

#include <QCoro/QCoroTask>
#include <QString>

class Clock;
class QNetworkAccessManager;

// The subscription client: an access key in, the subscription's links out.
// Every failure is a SubResult; nothing is kept between calls.
class MarzbanService {
public:
    MarzbanService(QNetworkAccessManager &network, Clock &clock, ServiceSettings settings);

    static QString normalizeToken(const QString &text);
    QCoro::Task<SubResult> fetchLinks(QString key);

private:
    QCoro::Task<SubResult> _fetchOnce(QString url);
    static QString _decodeBody(const QString &text);

    QNetworkAccessManager &_network;
    Clock &_clock;
    ServiceSettings _settings;
};
