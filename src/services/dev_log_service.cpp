#include "services/dev_log_service.h"

DevLogService::DevLogService(QNetworkAccessManager &network, Clock &clock, QString endpoint)
    : _network(network), _clock(clock), _endpoint(std::move(endpoint))
{
}

void DevLogService::send(ReportFields fields) { _sendAsync(std::move(fields)); }

QCoro::Task<> DevLogService::_sendAsync(ReportFields) { co_return; }
