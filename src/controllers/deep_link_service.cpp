/*
 * Carries a sign-in link from the receiver to the session: init() handles the start link, then
 * subscribes to later ones, and both go through _handle(), which extracts the key, awaits the
 * session and turns the outcome into a banner. The coroutines can outlast this object, so they
 * check their liveness token after a wait before they touch a member.
 */
#include "controllers/deep_link_service.h"

#include "controllers/account_session.h"
#include "platform/link_receiver.h"
#include "support/text_codecs.h"

#include <QUrl>

DeepLinkService::DeepLinkService(DeepLinkServices services, QObject *parent)
    : QObject(parent),
      _session(*services.session),
      _receiver(services.receiver),
      _showBannerInWindow(std::move(services.showBanner))
{
}

DeepLinkService::~DeepLinkService()
{
    // The connection is set only once init() got as far as listening; the QPointer is null if the
    // receiver went first.
    if (_linkSubscription && _receiver)
        _receiver->stopListening();
}

QCoro::Task<> DeepLinkService::init()
{
    const TaskScope::Liveness alive = _tasks.alive();
    if (!_receiver)
        co_return;
    if (const std::optional<QString> link = _receiver->startLink()) {
        co_await _handle(*link);
        // alive is tested first, because _receiver is itself a member and must not be read once
        // the handler is gone.
        if (!alive || !_receiver)
            co_return;
    }
    // Connected before startListening(), so a link reported during that call is not lost.
    _linkSubscription = QObject::connect(_receiver, &LinkReceiver::linkReceived, this,
                                         [this](const QString &link) { TaskScope::launch(_handle(link)); });
    _receiver->startListening();
}

std::optional<QString> DeepLinkService::keyOfSignInLink(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("duvozedad") || url.host() != QLatin1String("auth"))
        return std::nullopt;
    // Split while still encoded: "x=1&token=a%26b" gives two pairs and the key "a&b", where
    // decoding first would cut the key at the "&".
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QStringView pair : QStringView(query).split(u'&')) {
        const qsizetype equals = pair.indexOf(u'=');
        if (equals < 0 || text_codecs::percentDecode(pair.left(equals), true) != QStringLiteral("token"))
            continue;
        auto key = text_codecs::percentDecode(pair.mid(equals + 1), true);
        // The first token pair decides: if it is blank or cannot be decoded, later pairs are not
        // tried.
        if (!key || key->trimmed().isEmpty())
            return std::nullopt;
        return key;
    }
    return std::nullopt;
}

QCoro::Task<> DeepLinkService::_handle(QString link)
{
    const TaskScope::Liveness alive = _tasks.alive();
    // A failing link ends quietly; it never takes the handler or the next link with it.
    try {
        const std::optional<QString> key = keyOfSignInLink(link);
        if (!key)
            co_return;
        const LinkSignIn outcome = co_await _session.signInFromLink(*key);
        if (!alive)
            co_return;
        switch (outcome) {
        case LinkSignIn::expired: _showBanner(QStringLiteral("Ключ истёк — получите новый в боте.")); break;
        case LinkSignIn::invalid:
            _showBanner(QStringLiteral("Ключ не найден. Скопируйте его из бота и введите вручную."));
            break;
        case LinkSignIn::unchecked:
            _showBanner(QStringLiteral("Нет связи с сервером: ключ из ссылки не проверен. "
                                       "Откройте ссылку ещё раз позже."));
            break;
        // A sign-in shows in the pages themselves, and a refused link ends without a banner.
        case LinkSignIn::signedIn:
        case LinkSignIn::refused: break;
        }
    } catch (...) {
    }
}

void DeepLinkService::_showBanner(const QString &text)
{
    if (_showBannerInWindow)
        _showBannerInWindow(text);
}
