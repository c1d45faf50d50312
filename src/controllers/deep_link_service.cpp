#include "controllers/deep_link_service.h"

#include "controllers/vpn_controller.h"
#include "platform/link_receiver.h"
#include "services/access_key_store.h"
#include "services/marzban_service.h"
#include "support/clock.h"
#include "support/text_codecs.h"

#include <QUrl>

using namespace std::chrono_literals;

namespace {

// A link must not choose the subscription server: a key that is a whole URL
// would send the fetch, the stored key and the tunnel to a host of the link's
// choosing. "/sub/" URLs have already been reduced to their bare key here.
bool namesAServer(const QString &normalizedKey)
{
    return normalizedKey.startsWith(QLatin1String("http://")) ||
           normalizedKey.startsWith(QLatin1String("https://"));
}

} // namespace

DeepLinkService::DeepLinkService(DeepLinkServices services, QObject *parent)
    : QObject(parent),
      _controller(services.controller),
      _keyStore(services.keyStore),
      _clock(services.clock),
      _receiver(services.receiver),
      _fetchLinks(std::move(services.fetchLinks)),
      _showMainPage(std::move(services.showMainPage)),
      _showBannerInWindow(std::move(services.showBanner))
{
}

QCoro::Task<> DeepLinkService::init()
{
    QPointer<DeepLinkService> self(this);
    const int generation = _generation;
    if (!_receiver)
        co_return;
    if (const std::optional<QString> link = _receiver->startLink()) {
        co_await _handle(*link);
        if (!self || _generation != generation || !_receiver)
            co_return;
    }
    _linkSubscription = QObject::connect(_receiver, &LinkReceiver::linkReceived, this,
                                         [this](const QString &link) { _handle(link); });
    _receiver->startListening();
}

std::optional<QString> DeepLinkService::keyOfSignInLink(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("duvozedad") || url.host() != QLatin1String("auth"))
        return std::nullopt;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QStringView pair : QStringView(query).split(u'&')) {
        const qsizetype equals = pair.indexOf(u'=');
        if (equals < 0 || text_codecs::percentDecode(pair.left(equals), true) != QStringLiteral("token"))
            continue;
        auto key = text_codecs::percentDecode(pair.mid(equals + 1), true);
        if (!key || key->trimmed().isEmpty())
            return std::nullopt;
        return key;
    }
    return std::nullopt;
}

void DeepLinkService::dispose()
{
    ++_generation;
    if (_linkSubscription) {
        QObject::disconnect(_linkSubscription);
        _linkSubscription = {};
        if (_receiver)
            _receiver->stopListening();
    }
}

QCoro::Task<> DeepLinkService::_handle(QString link)
{
    QPointer<DeepLinkService> self(this);
    const int generation = _generation;
    // A failing link ends quietly; it never takes the handler or the next link with it.
    try {
        const std::optional<QString> key = keyOfSignInLink(link);
        if (!key)
            co_return;
        const QString normalized = MarzbanService::normalizeToken(*key);
        if (namesAServer(normalized))
            co_return;

        const SubResult result = co_await _fetchLinks(*key);
        if (!self || _generation != generation || !_controller)
            co_return;
        switch (result.status) {
        case SubStatus::expired:
            _showBanner(QStringLiteral("Ключ истёк — получите новый в боте."));
            co_return;
        case SubStatus::invalid:
            _showBanner(QStringLiteral("Ключ не найден. Скопируйте его из бота и введите вручную."));
            co_return;
        case SubStatus::networkError:
            // An unchecked key never replaces a stored one, which may be the one that works.
            if (_keyStore->readAccessKey()) {
                _showBanner(QStringLiteral("Нет связи с сервером: ключ из ссылки не проверен. "
                                           "Откройте ссылку ещё раз позже."));
                co_return;
            }
            break; // the first key: kept, and the connect that follows fetches again
        case SubStatus::active: break;
        }

        if (!_keyStore->storeAccessKey(normalized))
            co_return;
        _controller->initWithToken(normalized, result.vlessLink, result.awgLink, result.hysteriaLink,
                                   result.links);
        if (!_showMainPage || !_showMainPage())
            co_return;

        co_await _clock->sleep(560ms);
        if (!self || _generation != generation || !_controller)
            co_return;
        if (_controller->status() == VpnStatus::disconnected)
            _controller->connect();
    } catch (...) {
    }
}

void DeepLinkService::_showBanner(const QString &text)
{
    if (_showBannerInWindow)
        _showBannerInWindow(text);
}
