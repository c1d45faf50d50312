#include "demo_service.h"

#include "demo_subscription.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cstdio>

namespace {

void say(const QString &line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString loopbackUrl(quint16 port, const char *path)
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path));
}

} // namespace

DemoService::DemoService(QString directory, QObject *parent)
    : QObject(parent),
      _directory(std::move(directory)),
      _primary([this](const HttpRequest &request) { return _answer(request); }),
      _fallback([this](const HttpRequest &request) { return _answer(request); })
{
}

std::optional<QString> DemoService::start()
{
    if (!QDir().mkpath(_directory))
        return QStringLiteral("cannot create ") + _directory;
    const QHostAddress serverHost{QLatin1String(demoServerHost)};
    QList<quint16> ports;
    for (const DemoLocation &location : DemoSubscription::locations()) {
        auto server = std::make_unique<LocationServer>(location.crowded);
        if (!server->listen(serverHost))
            return QStringLiteral("demo server on %1: %2").arg(serverHost.toString(), server->errorString());
        ports << server->port();
        _locations.push_back(std::move(server));
    }
    _subscriptionBody = DemoSubscription::text(ports).toUtf8().toBase64();

    for (HttpListener *listener : {&_primary, &_fallback}) {
        if (!listener->listen(QHostAddress::LocalHost))
            return QStringLiteral("subscription address: ") + listener->errorString();
    }
    if (const std::optional<QString> error = _writeEndpoints())
        return error;
    _printWelcome();
    return std::nullopt;
}

HttpResponse DemoService::_answer(const HttpRequest &request)
{
    if (request.path.startsWith("/sub/") && request.method == "GET")
        return _subscription(QByteArray::fromPercentEncoding(request.path.mid(5)));
    if (request.path == "/devlog" && request.method == "POST")
        return _keepReport(request.body);
    return {404, {}, {}};
}

HttpResponse DemoService::_subscription(const QByteArray &key) const
{
    if (key == activeKey) {
        say(QStringLiteral("subscription: demo key → 200, %1 locations")
                .arg(DemoSubscription::locations().size()));
        return {200, "text/plain; charset=utf-8", _subscriptionBody};
    }
    if (key == expiredKey) {
        say(QStringLiteral("subscription: expired demo key → 403"));
        return {403, {}, {}};
    }
    // Someone may try a real key here: it is not echoed.
    say(QStringLiteral("subscription: unknown key → 404"));
    return {404, {}, {}};
}

HttpResponse DemoService::_keepReport(const QByteArray &body)
{
    QFile log(QDir(_directory).filePath(QStringLiteral("devlog.jsonl")));
    if (!log.open(QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        log.write(body + '\n') != body.size() + 1) {
        say(QStringLiteral("report: could not keep it in %1: %2").arg(log.fileName(), log.errorString()));
        return {500, {}, {}};
    }
    const QJsonObject report = QJsonDocument::fromJson(body).object();
    say(QStringLiteral("report: %1 · %2 · %3 (%4 bytes) → %5")
            .arg(report.value(QLatin1String("state")).toString(),
                 report.value(QLatin1String("engine")).toString(),
                 report.value(QLatin1String("server")).toString(), QString::number(body.size()),
                 log.fileName()));
    return {200, {}, {}};
}

std::optional<QString> DemoService::_writeEndpoints() const
{
    QSaveFile file(QDir(_directory).filePath(QStringLiteral("endpoints.env")));
    const QString settings =
        QStringLiteral("LUMIVA_SUBSCRIPTION_PRIMARY=%1\n"
                       "LUMIVA_SUBSCRIPTION_FALLBACK=%2\n"
                       "LUMIVA_DEVLOG_URL=%3\n")
            .arg(loopbackUrl(_primary.port(), "/sub"), loopbackUrl(_fallback.port(), "/sub"),
                 loopbackUrl(_primary.port(), "/devlog"));
    if (!file.open(QIODevice::WriteOnly) || file.write(settings.toUtf8()) < 0 || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
    return std::nullopt;
}

void DemoService::_printWelcome() const
{
    say(QStringLiteral("Lumiva demo service — nothing here leaves this machine\n"
                       "  subscription  %1  (fallback %2)\n"
                       "  reports       %3  → %4\n"
                       "  demo key      %5\n"
                       "  expired key   %6\n"
                       "  invalid key   %7  (any other key is unknown too)")
            .arg(loopbackUrl(_primary.port(), "/sub"), loopbackUrl(_fallback.port(), "/sub"),
                 loopbackUrl(_primary.port(), "/devlog"),
                 QDir(_directory).filePath(QStringLiteral("devlog.jsonl")), QLatin1String(activeKey),
                 QLatin1String(expiredKey), QLatin1String(unknownKey)));
}
