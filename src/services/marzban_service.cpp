#include "services/marzban_service.h"

MarzbanService::MarzbanService(QNetworkAccessManager &network, Clock &clock, ServiceSettings settings)
    : _network(network), _clock(clock), _settings(std::move(settings))
{
}

QString MarzbanService::normalizeToken(const QString &text) { return text.trimmed(); }

QCoro::Task<SubResult> MarzbanService::fetchLinks(QString)
{
    co_return SubResult::failure(SubStatus::networkError, QStringLiteral("no candidate endpoints"));
}

QCoro::Task<SubResult> MarzbanService::_fetchOnce(QString) { co_return SubResult{}; }
QString MarzbanService::_decodeBody(const QString &text) { return text; }
