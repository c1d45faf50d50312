#include "services/dev_log_service.h"

#include "support/clock.h"
#include "support/service_settings.h"

#include <QCoro/QCoroNetworkReply>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using OrderedJson = nlohmann::ordered_json;

const QString DevLogService::mask = QStringLiteral("***");

namespace {

constexpr qint64 readBufferBytes = 64 * 1024;

const char *const secretKeys[] = {"uuid", "password", "private_key", "pre_shared_key"};

void maskSecrets(OrderedJson &node)
{
    if (node.is_object()) {
        for (auto item : node.items()) {
            const std::string &key = item.key();
            const bool secret = std::any_of(std::begin(secretKeys), std::end(secretKeys),
                                            [&key](const char *name) { return key == name; });
            if (secret)
                item.value() = DevLogService::mask.toStdString();
            else
                maskSecrets(item.value());
        }
    } else if (node.is_array()) {
        for (auto &element : node)
            maskSecrets(element);
    }
}

std::string utf8(const QString &text) { return text.toStdString(); }

} // namespace

DevLogService::DevLogService(QNetworkAccessManager &network, Clock &clock, QString endpoint,
                             VersionSource versionSource)
    : _network(network),
      _clock(clock),
      _endpoint(std::move(endpoint)),
      _versionSource(std::move(versionSource))
{
}

std::optional<QString> DevLogService::compiledInVersion()
{
    return AppVersion::version() + QLatin1Char('+') + AppVersion::buildNumber();
}

void DevLogService::send(ReportFields fields) { _sendAsync(std::move(fields)); }

QString DevLogService::maskConfigJson(const QString &configJson)
{
    OrderedJson document = OrderedJson::parse(utf8(configJson), nullptr, false);
    if (document.is_discarded())
        return mask; // never send a configuration unmasked
    maskSecrets(document);
    return QString::fromStdString(document.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

QByteArray DevLogService::body(const ReportFields &fields) const
{
    OrderedJson report = OrderedJson::object();
    report["ts"] = utf8(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    report["app_version"] = utf8(_appVersion);
    for (const auto &[key, value] : fields)
        report[utf8(key)] = utf8(key == QLatin1String("config_json") ? maskConfigJson(value) : value);
    return QByteArray::fromStdString(report.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

void DevLogService::_loadVersion()
{
    if (!_appVersion.isEmpty())
        return;
    if (const std::optional<QString> version = _versionSource ? _versionSource() : std::nullopt)
        _appVersion = *version;
}

QCoro::Task<> DevLogService::_sendAsync(ReportFields fields)
{
    try {
        _loadVersion();
        QNetworkRequest request{QUrl(_endpoint)};
        request.setRawHeader("content-type", "application/json");
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
            _network.post(request, body(fields)), [](QNetworkReply *r) { r->deleteLater(); });
        QPointer<QNetworkReply> guard(reply.get());
        // The answer is never read: once its head is in the report has arrived, and
        // ending there keeps a body of any size or speed out of memory.
        reply->setReadBufferSize(readBufferBytes);
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), &QNetworkReply::abort);
        // The report gets 15 s; after that the exchange is dropped, never retried.
        _clock.singleShot(15s, reply.get(), [guard] {
            if (guard)
                guard->abort();
        });
        co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
    } catch (...) {
        // A report must never disturb the client.
    }
}
