#include "demo_subscription.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QUrl>
#include <QUuid>

namespace {

using Transport = DemoLocation::Transport;

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), count / 4);
    return bytes;
}

// A WireGuard key as configuration files write it.
QString wireGuardKey() { return QString::fromLatin1(randomBytes(32).toBase64()); }

QString urlSafeSecret()
{
    return QString::fromLatin1(
        randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString remarkPart(const QString &remark)
{
    return QLatin1Char('#') + QString::fromLatin1(QUrl::toPercentEncoding(remark));
}

QString endpoint(quint16 port)
{
    return QLatin1String(demoServerHost) + QLatin1Char(':') + QString::number(port);
}

QString vlessQuery(Transport transport)
{
    const QString reality = QStringLiteral("&pbk=") + urlSafeSecret() + QStringLiteral("&sid=") +
                            QString::fromLatin1(randomBytes(4).toHex());
    switch (transport) {
    case Transport::realityVision:
        return QStringLiteral(
                   "security=reality&type=tcp&flow=xtls-rprx-vision&sni=www.microsoft.com&fp=chrome") +
               reality;
    case Transport::tlsWebSocket:
        return QStringLiteral("security=tls&type=ws&path=%2Fassets%2Fws&host=cdn.lumiva-demo.example"
                              "&sni=cdn.lumiva-demo.example&fp=firefox");
    case Transport::realityGrpc:
        return QStringLiteral("security=reality&type=grpc&serviceName=lumiva&sni=www.apple.com&fp=safari") +
               reality;
    case Transport::tlsTcp: return QStringLiteral("security=tls&type=tcp&sni=edge.lumiva-demo.example");
    }
    return {};
}

// An AmneziaWG configuration file: WireGuard's keys plus AmneziaWG's junk and
// header settings.
QString awgConfiguration(quint16 port, int index)
{
    return QStringLiteral("[Interface]\n"
                          "PrivateKey = %1\n"
                          "Address = 10.8.0.%2/32\n"
                          "DNS = 1.1.1.1, 1.0.0.1\n"
                          "MTU = 1280\n"
                          "Jc = 4\nJmin = 40\nJmax = 70\nS1 = 52\nS2 = 18\n"
                          "H1 = 1372198134\nH2 = 1930746211\nH3 = 847293065\nH4 = 2016730582\n"
                          "\n"
                          "[Peer]\n"
                          "PublicKey = %3\n"
                          "PresharedKey = %4\n"
                          "AllowedIPs = 0.0.0.0/0, ::/0\n"
                          "Endpoint = %5\n"
                          "PersistentKeepalive = 25\n")
        .arg(wireGuardKey(), QString::number(10 + index), wireGuardKey(), wireGuardKey(), endpoint(port));
}

} // namespace

const QList<DemoLocation> &DemoSubscription::locations()
{
    static const QList<DemoLocation> table{
        {QStringLiteral("NL-Amsterdam (Bunker)"), Transport::realityVision,
         QStringLiteral("NL-Amsterdam (Speed)")},
        {QStringLiteral("Франкфурт"), Transport::tlsWebSocket, QStringLiteral("Франкфурт"),
         QStringLiteral("Hysteria2 Frankfurt")},
        {QStringLiteral("Stockholm Max"), Transport::realityGrpc, QStringLiteral("Stockholm")},
        {QStringLiteral("Хельсинки (Белые списки)"), Transport::tlsTcp},
        {QStringLiteral("CH-Zürich Speed"), Transport::realityVision, QStringLiteral("CH-Zürich Speed")},
        {QStringLiteral("Токио (Бункер)"), Transport::tlsWebSocket, QStringLiteral("Токио (Спид)"), {}, true},
    };
    return table;
}

QString DemoSubscription::text(const QList<quint16> &ports)
{
    const QString userId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QStringList vless, hysteria, awg;
    for (qsizetype i = 0; i < locations().size(); ++i) {
        const DemoLocation &location = locations()[i];
        const quint16 port = ports[i];
        vless << QStringLiteral("vless://") + userId + QLatin1Char('@') + endpoint(port) + QLatin1Char('?') +
                     vlessQuery(location.transport) + remarkPart(location.vlessRemark);
        if (!location.hysteriaRemark.isEmpty())
            hysteria << QStringLiteral("hysteria2://") + urlSafeSecret() + QLatin1Char('@') + endpoint(port) +
                            QStringLiteral("?sni=hy2.lumiva-demo.example&obfs=salamander&obfs-password=") +
                            urlSafeSecret() + remarkPart(location.hysteriaRemark);
        if (!location.awgRemark.isEmpty())
            awg << QStringLiteral("awg://") +
                       QString::fromLatin1(awgConfiguration(port, int(i)).toUtf8().toBase64()) +
                       remarkPart(location.awgRemark);
    }
    // A panel's local-only entry: the client leaves it out.
    const QString localOnly = QStringLiteral("vless://") + userId +
                              QStringLiteral("@127.0.0.1:10808?security=none&type=tcp") +
                              remarkPart(QStringLiteral("Служебный (локальный)"));
    return (vless + QStringList{localOnly} + hysteria + awg).join(QLatin1Char('\n'));
}
