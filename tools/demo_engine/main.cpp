// The demo's engine: it stands beside the demo copy of the client under
// sing-box's name and takes the same command line ("run -c PATH"). It reads the
// configuration that the client wrote, refuses one that is not a sing-box
// document with a TUN inbound and a proxy, says plainly that it makes no
// tunnel, prints the line by which the client knows that the TUN inbound
// started, and then runs until it is killed.

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <optional>

namespace {

void printLine(std::FILE *stream, const QString &line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// "vless 127.0.0.2:40123": the proxy that the document names, or none when it
// has no TUN inbound or no proxy.
std::optional<QString> proxySummary(const QJsonObject &config)
{
    bool hasTun = false;
    for (const QJsonValue &inbound : config.value(QLatin1String("inbounds")).toArray())
        hasTun = hasTun || inbound.toObject().value(QLatin1String("type")).toString() == QLatin1String("tun");
    if (!hasTun)
        return std::nullopt;
    // VLESS and Hysteria2 proxies are outbounds; a WireGuard proxy is an endpoint.
    QJsonArray candidates = config.value(QLatin1String("outbounds")).toArray();
    for (const QJsonValue &endpoint : config.value(QLatin1String("endpoints")).toArray())
        candidates.append(endpoint);
    for (const QJsonValue &candidate : candidates) {
        const QJsonObject proxy = candidate.toObject();
        if (proxy.value(QLatin1String("tag")).toString() != QLatin1String("proxy"))
            continue;
        // A WireGuard peer names its host "address" and may carry the port in it.
        const QJsonArray peers = proxy.value(QLatin1String("peers")).toArray();
        const QJsonObject server = peers.isEmpty() ? proxy : peers.first().toObject();
        QString where = server.value(QLatin1String(peers.isEmpty() ? "server" : "address")).toString();
        const QJsonValue port = server.value(QLatin1String(peers.isEmpty() ? "server_port" : "port"));
        if (!port.isUndefined())
            where += QLatin1Char(':') + QString::number(port.toInt());
        return proxy.value(QLatin1String("type")).toString() + QLatin1Char(' ') + where;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() != 3 || arguments[0] != QLatin1String("run") ||
        arguments[1] != QLatin1String("-c")) {
        printLine(stderr, QStringLiteral("usage: sing-box run -c PATH   (Lumiva demo engine)"));
        return 2;
    }
    const QString path = arguments[2];

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        printLine(stderr, QStringLiteral("FATAL read config at %1: %2").arg(path, file.errorString()));
        return 1;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        printLine(stderr, QStringLiteral("FATAL decode config at %1: %2")
                              .arg(path, parseError.error == QJsonParseError::NoError
                                             ? QStringLiteral("not a JSON object")
                                             : parseError.errorString()));
        return 1;
    }
    const std::optional<QString> proxy = proxySummary(document.object());
    if (!proxy) {
        printLine(stderr, QStringLiteral("FATAL decode config at %1: no TUN inbound or no proxy").arg(path));
        return 1;
    }

    printLine(
        stdout,
        QStringLiteral("WARN demo engine — no tunnel is made; traffic does not go through %1").arg(*proxy));
    printLine(stdout, QStringLiteral("INFO inbound/tun[tun-in]: started at tun0"));
    // Like sing-box, it runs on when the client goes away without stopping it, for the
    // next start of the client to take over; it is stopped like sing-box too.
    return app.exec();
}
