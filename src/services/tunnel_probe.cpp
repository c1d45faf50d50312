#include "services/tunnel_probe.h"

#include "support/clock.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <memory>

using namespace std::chrono_literals;

namespace {
constexpr auto answerTimeout = 5s;
} // namespace

TunnelProbe::TunnelProbe(Clock &clock, const QUrl &serviceAddress)
    : _clock(clock),
      _target(serviceAddress.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                                      QUrl::RemoveFragment))
{
    _target.setPath(QStringLiteral("/"));
    _network.setProxy(QNetworkProxy::NoProxy);
    _network.setCookieJar(nullptr);
}

QCoro::Task<bool> TunnelProbe::check()
{
    if (!_target.isValid() || _target.host().isEmpty())
        co_return false;
    // A pooled connection may have been opened before the tunnel came up, outside it.
    _network.clearConnectionCache();
    QNetworkRequest request(_target);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        _network.head(request), [](QNetworkReply *r) { r->deleteLater(); });
    QPointer<QNetworkReply> guard(reply.get());
    _clock.singleShot(answerTimeout, reply.get(), [guard] {
        if (guard)
            guard->abort();
    });
    co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}
