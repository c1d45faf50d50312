#include "services/marzban_service.h"

#include "links/link_scheme.h"
#include "support/clock.h"
#include "support/text_codecs.h"

#include <QCoro/QCoroNetworkReply>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <memory>
#include <variant>

namespace {

bool isHttpUrl(const QString &text)
{
    return text.startsWith(QLatin1String("https://")) || text.startsWith(QLatin1String("http://"));
}

int defaultPort(const QString &scheme) { return scheme == QLatin1String("http") ? 80 : 443; }

// Why a URL cannot be asked, or none. Qt's own description quotes the whole URL
// (and with it the key), so only the reason before that quote is kept.
std::optional<QString> urlProblem(const QUrl &url)
{
    if (!url.isValid()) {
        const QString description = url.errorString();
        return description.left(description.indexOf(QLatin1String("; source was")));
    }
    if (url.host().isEmpty())
        return QStringLiteral("URL has no host");
    return std::nullopt;
}

// A call that could not be made at all. Reported as `invalid` so that callers show
// it and keep the key out of storage, as they do for any other unusable key.
SubResult failedCall(const QString &type, const QString &text)
{
    return SubResult::failure(SubStatus::invalid, type + QStringLiteral(": ") + text);
}

// "host:port" of the address asked, the prefix of every diagnostic message.
QString endpointOf(const QUrl &url)
{
    return url.host() + QLatin1Char(':') + QString::number(url.port(defaultPort(url.scheme())));
}

// A reply's body taken out as it arrives, so the reply's own buffer stays small.
// Past MarzbanService::maxBodyBytes (received or announced) the exchange is
// aborted and the body dropped.
struct CappedBody {
    static constexpr qint64 chunkBytes = 256 * 1024;
    QByteArray bytes;
    bool tooLarge = false;

    void takeFrom(QNetworkReply &reply)
    {
        if (tooLarge || !reply.isOpen()) // an aborted reply has nothing more to give
            return;
        const qint64 announced = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced <= MarzbanService::maxBodyBytes)
            bytes += reply.read(MarzbanService::maxBodyBytes + 1 - bytes.size());
        if (announced > MarzbanService::maxBodyBytes || bytes.size() > MarzbanService::maxBodyBytes) {
            tooLarge = true;
            bytes = QByteArray();
            reply.abort();
        }
    }
};

struct ReplyDeleter {
    // The reply may still be inside its own finished() emission when the fetch ends.
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

// Errors that mean no complete answer arrived, even when a status line did.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return (error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError) ||
           error == QNetworkReply::ProtocolFailure;
}

QString errorName(QNetworkReply::NetworkError error)
{
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}

// A failure while reading a 200 body; `at` stands in for the first line of a
// trace: where it was raised, or empty when that is unknown.
struct BodyError {
    QString type;
    QString text;
    QString at;
};

// The builtins stand in for std::source_location, which not every compiler we
// build with provides yet; as default arguments they name the caller's line.
BodyError raisedHere(QString type, QString text, const char *fileName = __builtin_FILE(),
                     int line = __builtin_LINE())
{
    const QString file = QString::fromUtf8(fileName);
    return {std::move(type), std::move(text),
            file.mid(file.lastIndexOf(QLatin1Char('/')) + 1) + QLatin1Char(':') + QString::number(line)};
}

SubResult parseFailure(const QString &endpoint, const BodyError &error)
{
    return SubResult::failure(SubStatus::invalid, endpoint + QStringLiteral(" 200 parse-error ") +
                                                      error.type + QStringLiteral(": ") +
                                                      error.text.left(80) + QStringLiteral(" @ ") + error.at);
}

enum class Charset { utf8, latin1, ascii };

std::optional<Charset> charsetNamed(const QByteArray &name)
{
    static const QList<QByteArray> utf8Names{"utf-8", "utf8"};
    static const QList<QByteArray> latin1Names{"iso-8859-1", "iso_8859-1", "iso_8859-1:1987",
                                               "latin1",     "l1",         "iso-ir-100",
                                               "ibm819",     "cp819",      "csisolatin1"};
    static const QList<QByteArray> asciiNames{
        "us-ascii",         "ascii",  "us",    "iso646-us", "ansi_x3.4-1968", "ansi_x3.4-1986", "iso-ir-6",
        "iso_646.irv:1991", "ibm367", "cp367", "csascii"};
    if (utf8Names.contains(name))
        return Charset::utf8;
    if (latin1Names.contains(name))
        return Charset::latin1;
    if (asciiNames.contains(name))
        return Charset::ascii;
    return std::nullopt;
}

// The body's text by the charset its Content-Type names: ISO-8859-1 when it names
// none, UTF-8 for application/json without one. Bytes the charset does not allow
// are an error, never replacement characters.
std::variant<QString, BodyError> bodyText(const QByteArray &bytes, const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mediaType = parts.value(0).trimmed().toLower();
    QByteArray charsetName = mediaType == "application/json" ? "utf-8" : "iso-8859-1";
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals > 0 && parameter.left(equals).trimmed().toLower() == "charset") {
            QByteArray value = parameter.mid(equals + 1).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            charsetName = value.toLower();
        }
    }

    const std::optional<Charset> charset = charsetNamed(charsetName);
    if (!charset) {
        return raisedHere(QStringLiteral("UnsupportedCharsetError"),
                          QStringLiteral("unsupported charset \"") + QString::fromLatin1(charsetName) +
                              QLatin1Char('"'));
    }
    switch (*charset) {
    case Charset::utf8:
        if (auto text = text_codecs::decodeUtf8Strict(bytes))
            return *text;
        return raisedHere(QStringLiteral("CharsetDecodeError"), QStringLiteral("body is not valid utf-8"));
    case Charset::ascii:
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (static_cast<unsigned char>(bytes[i]) >= 0x80) {
                return raisedHere(QStringLiteral("CharsetDecodeError"),
                                  QStringLiteral("body is not valid us-ascii: byte %1 at offset %2")
                                      .arg(static_cast<unsigned char>(bytes[i]), 2, 16, QLatin1Char('0'))
                                      .arg(i));
            }
        }
        return QString::fromLatin1(bytes);
    case Charset::latin1: return QString::fromLatin1(bytes);
    }
    return QString();
}

bool hasPort443(const QString &link)
{
    return link.contains(QLatin1String(":443?")) || link.contains(QLatin1String(":443/"));
}

// Walks the decoded subscription line by line: picks the links to connect with and
// lists every link that has a display name.
SubResult linksFromText(const QString &endpoint, const QString &answer, const QString &decoded)
{
    std::optional<QString> vlessLink;
    std::optional<QString> awgLink;
    std::optional<QString> hysteriaLink;
    QList<ParsedLink> links;
    int lineCount = 0;
    int vless = 0;
    int skip = 0;
    int hy2 = 0;
    int awg = 0;

    for (const QStringView piece : QStringView(decoded).tokenize(QLatin1Char('\n'))) {
        const QString line = piece.trimmed().toString();
        if (line.isEmpty())
            continue;
        ++lineCount;
        const std::optional<LinkFamily> family = familyOf(line);
        if (!family)
            continue;
        if (*family == LinkFamily::vless) {
            ++vless;
            if (line.contains(QLatin1String("@127.0.0.1:"))) {
                ++skip; // a panel's local inbound: useless from outside
                continue;
            }
            if (!vlessLink || (!hasPort443(*vlessLink) && hasPort443(line)))
                vlessLink = line;
        } else if (*family == LinkFamily::hysteria2) {
            ++hy2;
            if (!hysteriaLink)
                hysteriaLink = line;
        } else { // WireGuard and the AWG family
            ++awg;
            if (!awgLink)
                awgLink = line;
        }
        if (auto remark = displayNameOf(line))
            links.append(ParsedLink{*remark, line});
    }

    if (!vlessLink && !awgLink && !hysteriaLink) {
        return SubResult::failure(
            SubStatus::invalid,
            endpoint + QStringLiteral(" 200 body=%1B decoded=%2c lines=%3 vless=%4(skip=%5) hy2=%6 awg=%7")
                           .arg(answer.size())
                           .arg(decoded.size())
                           .arg(lineCount)
                           .arg(vless)
                           .arg(skip)
                           .arg(hy2)
                           .arg(awg));
    }
    SubResult result;
    result.status = SubStatus::active;
    result.vlessLink = std::move(vlessLink);
    result.awgLink = std::move(awgLink);
    result.hysteriaLink = std::move(hysteriaLink);
    result.links = std::move(links);
    return result;
}

} // namespace

MarzbanService::MarzbanService(QNetworkAccessManager &network, Clock &clock, ServiceSettings settings)
    : _network(network),
      _clock(clock),
      _settings(std::move(settings))
{
}

QString MarzbanService::normalizeToken(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!isHttpUrl(trimmed))
        return trimmed;
    const QUrl url(trimmed);
    if (urlProblem(url))
        return trimmed;

    const QString path = url.path(QUrl::FullyEncoded);
    if (path.startsWith(QLatin1String("/sub/"))) {
        QString key;
        for (const QString &segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            const QString decoded = text_codecs::percentDecode(segment, false).value_or(segment);
            if (decoded != QLatin1String("sub"))
                key = decoded;
        }
        if (!key.isEmpty())
            return key;
    }

    QUrl bare = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (bare.port() == defaultPort(bare.scheme()))
        bare.setPort(-1);
    return bare.toString(QUrl::FullyEncoded);
}

QCoro::Task<SubResult> MarzbanService::fetchLinks(QString key)
{
    try {
        const QString token = normalizeToken(key);
        QStringList candidates;
        if (isHttpUrl(token)) {
            candidates.append(token);
        } else {
            const QString encoded = text_codecs::percentEncodeComponent(token);
            candidates.append(_settings.primarySubscriptionBase + QLatin1Char('/') + encoded);
            candidates.append(_settings.fallbackSubscriptionBase + QLatin1Char('/') + encoded);
        }

        std::optional<SubResult> lastInvalid;
        std::optional<SubResult> lastNetworkError;
        for (qsizetype index = 0; index < candidates.size(); ++index) {
            SubResult result =
                co_await _fetchOnce(candidates[index], index == 0 ? _network : _fallbackNetwork);
            switch (result.status) {
            case SubStatus::active:
            case SubStatus::expired: co_return result;
            case SubStatus::invalid: lastInvalid = std::move(result); break;
            case SubStatus::networkError: lastNetworkError = std::move(result); break;
            }
        }
        if (lastInvalid)
            co_return *lastInvalid;
        if (lastNetworkError)
            co_return *lastNetworkError;
        co_return SubResult::failure(SubStatus::networkError, QStringLiteral("no candidate endpoints"));
    } catch (const std::exception &error) {
        co_return failedCall(QStringLiteral("Exception"), QString::fromUtf8(error.what()));
    }
}

QCoro::Task<SubResult> MarzbanService::_fetchOnce(QString url, QNetworkAccessManager &network)
{
    const QUrl target(url);
    if (const auto problem = urlProblem(target))
        co_return failedCall(QStringLiteral("UrlParseError"), *problem);
    const QString endpoint = endpointOf(target);

    const std::unique_ptr<QNetworkReply, ReplyDeleter> reply(network.get(QNetworkRequest(target)));
    QNetworkReply *pending = reply.get();
    auto body = std::make_shared<CappedBody>();
    pending->setReadBufferSize(CappedBody::chunkBytes);
    QObject::connect(pending, &QNetworkReply::readyRead, pending,
                     [pending, body] { body->takeFrom(*pending); });
    auto timedOut = std::make_shared<bool>(false);
    _clock.singleShot(requestTimeout, pending, [pending, timedOut] {
        if (pending->isFinished())
            return;
        *timedOut = true;
        pending->abort();
    });
    co_await pending;
    body->takeFrom(*pending);

    if (*timedOut) {
        co_return SubResult::failure(
            SubStatus::networkError,
            endpoint + QStringLiteral(" → TimeoutError: no complete answer within ") +
                QString::number(requestTimeout.count() / 1000) + QStringLiteral(" s"));
    }
    const QVariant statusCode = pending->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A body cut at the cap ends in an aborted exchange; its status line still stands.
    if (!statusCode.isValid() || (!body->tooLarge && isTransportError(pending->error()))) {
        const QString failure = errorName(pending->error()) + QStringLiteral(": ") + pending->errorString();
        co_return SubResult::failure(SubStatus::networkError, endpoint + QStringLiteral(" → ") + failure);
    }
    const int status = statusCode.toInt();
    if (status == 403)
        co_return SubResult::failure(SubStatus::expired);
    // A gateway's own answer that the service behind it could not be reached says nothing
    // about the key: it is no verdict on it.
    if (status == 502 || status == 503 || status == 504) {
        co_return SubResult::failure(SubStatus::networkError,
                                     endpoint + QStringLiteral(" → HTTP ") + QString::number(status));
    }
    if (status != 200) {
        co_return SubResult::failure(SubStatus::invalid,
                                     endpoint + QStringLiteral(" → HTTP ") + QString::number(status));
    }
    if (body->tooLarge) {
        co_return SubResult::failure(SubStatus::invalid,
                                     endpoint + QStringLiteral(" → 200 but body larger than ") +
                                         QString::number(maxBodyBytes) + QStringLiteral(" bytes"));
    }
    // A body Qt could not read (a compressed answer past its decompression limit, for
    // one) arrives empty: it is named for what it is, not taken for an empty answer.
    if (pending->error() != QNetworkReply::NoError) {
        QString reason = pending->errorString().trimmed();
        if (reason.endsWith(QLatin1Char(':')))
            reason.chop(1);
        co_return SubResult::failure(SubStatus::invalid,
                                     endpoint + QStringLiteral(" → 200 but body unreadable: ") +
                                         errorName(pending->error()) + QStringLiteral(": ") + reason);
    }
    co_return parseBody(endpoint, body->bytes, pending->rawHeader("Content-Type"));
}

SubResult MarzbanService::parseBody(const QString &endpoint, const QByteArray &body,
                                    const QByteArray &contentType)
{
    try {
        const auto text = bodyText(body, contentType);
        if (const auto *error = std::get_if<BodyError>(&text))
            return parseFailure(endpoint, *error);
        const QString &answer = std::get<QString>(text);
        if (answer.isEmpty())
            return SubResult::failure(SubStatus::invalid, endpoint + QStringLiteral(" → 200 but empty body"));
        return linksFromText(endpoint, answer, _decodeBody(answer.trimmed()));
    } catch (const std::exception &error) {
        return parseFailure(
            endpoint, BodyError{QStringLiteral("Exception"), QString::fromUtf8(error.what()), QString()});
    }
}

QString MarzbanService::_decodeBody(const QString &text)
{
    const auto bytes = text_codecs::decodeBase64Strict(text, /*acceptPercentPad=*/true);
    if (!bytes)
        return text;
    return text_codecs::decodeUtf8Strict(*bytes).value_or(text);
}
