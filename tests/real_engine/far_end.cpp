#include "far_end.h"

#include "engine/singbox_log_line.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>

namespace {

const QString farAddress = QStringLiteral("10.44.0.1");
constexpr int vlessPort = 8443;
constexpr int hysteriaPort = 8444;
constexpr int wireGuardPort = 51820;
const QString serverName = QStringLiteral("far.test");

QString field(const QString &output, const QString &name)
{
    const QRegularExpression line(QStringLiteral("^%1: (\\S+)$").arg(name),
                                  QRegularExpression::MultilineOption);
    return line.match(output).captured(1);
}

QString randomText() { return QUuid::createUuid().toString(QUuid::Id128); }

} // namespace

FarEnd::FarEnd(const TestNetwork &network, QString singBox)
    : _network(network),
      _singBox(std::move(singBox)),
      _uuid(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      _password(randomText()),
      _obfsPassword(randomText())
{
    const QString server = _generate({QStringLiteral("wg-keypair")});
    const QString client = _generate({QStringLiteral("wg-keypair")});
    const QString tls = _generate({QStringLiteral("tls-keypair"), serverName});
    if (server.isEmpty() || client.isEmpty() || tls.isEmpty()) {
        _error = QStringLiteral("sing-box generate failed");
        return;
    }
    _serverPublic = field(server, QStringLiteral("PublicKey"));
    _clientPrivate = field(client, QStringLiteral("PrivateKey"));
    const QRegularExpression pem(QStringLiteral("-----BEGIN ([A-Z ]+)-----.*?-----END \\1-----\\n?"),
                                 QRegularExpression::DotMatchesEverythingOption);
    for (QRegularExpressionMatchIterator it = pem.globalMatch(tls); it.hasNext();) {
        const QRegularExpressionMatch block = it.next();
        QFile out(_dir.filePath(block.captured(1).contains(QLatin1String("KEY"))
                                    ? QStringLiteral("far.key")
                                    : QStringLiteral("far.pem")));
        out.open(QIODevice::WriteOnly);
        out.write(block.captured(0).toUtf8());
    }
    const QJsonObject tlsOptions{{"enabled", true},
                                 {"server_name", serverName},
                                 {"certificate_path", certificate()},
                                 {"key_path", _dir.filePath(QStringLiteral("far.key"))}};
    const QJsonObject config{
        {"log", QJsonObject{{"level", "info"}}},
        {"inbounds",
         QJsonArray{QJsonObject{{"type", "vless"},
                                {"tag", "vless-in"},
                                {"listen", farAddress},
                                {"listen_port", vlessPort},
                                {"users", QJsonArray{QJsonObject{{"uuid", _uuid}}}},
                                {"tls", tlsOptions}},
                    QJsonObject{{"type", "hysteria2"},
                                {"tag", "hy2-in"},
                                {"listen", farAddress},
                                {"listen_port", hysteriaPort},
                                {"obfs", QJsonObject{{"type", "salamander"}, {"password", _obfsPassword}}},
                                {"users", QJsonArray{QJsonObject{{"password", _password}}}},
                                {"tls", tlsOptions}}}},
        {"endpoints",
         QJsonArray{QJsonObject{
             {"type", "wireguard"},
             {"tag", "wg-in"},
             {"listen_port", wireGuardPort},
             {"address", QJsonArray{"10.66.0.1/24"}},
             {"private_key", field(server, QStringLiteral("PrivateKey"))},
             {"peers", QJsonArray{QJsonObject{{"public_key", field(client, QStringLiteral("PublicKey"))},
                                              {"allowed_ips", QJsonArray{"10.66.0.2/32"}}}}}}}},
        {"outbounds", QJsonArray{QJsonObject{{"type", "direct"}, {"tag", "direct"}}}}};
    QFile file(_dir.filePath(QStringLiteral("far.json")));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(config).toJson());
    file.close();

    _process.setProcessChannelMode(QProcess::MergedChannels);
    network.start(_process, TestNetwork::Space::far, _singBox,
                  {QStringLiteral("run"), QStringLiteral("-c"), file.fileName()});
    if (!QTest::qWaitFor([this] { return log().contains(QLatin1String("sing-box started")); }, 10000))
        _error = QStringLiteral("the far end's sing-box did not start: ") + log();
}

FarEnd::~FarEnd()
{
    _process.terminate();
    if (!_process.waitForFinished(3000))
        _process.kill();
    _process.waitForFinished();
}

QString FarEnd::_generate(const QStringList &what)
{
    QProcess generate;
    generate.start(_singBox, QStringList{QStringLiteral("generate")} + what);
    generate.waitForFinished(10000);
    return generate.exitCode() == 0 ? QString::fromUtf8(generate.readAllStandardOutput()) : QString();
}

QString FarEnd::vlessLink(const QString &name) const
{
    return QStringLiteral("vless://%1@%2:%3?security=tls&sni=%4&type=tcp#%5")
        .arg(_uuid, farAddress)
        .arg(vlessPort)
        .arg(serverName, QString::fromLatin1(QUrl::toPercentEncoding(name)));
}

QString FarEnd::hysteria2Link(const QString &name) const
{
    return QStringLiteral("hysteria2://%1@%2:%3?sni=%4&obfs=salamander&obfs-password=%5#%6")
        .arg(_password, farAddress)
        .arg(hysteriaPort)
        .arg(serverName, _obfsPassword, QString::fromLatin1(QUrl::toPercentEncoding(name)));
}

QString FarEnd::awgLink(const QString &name) const
{
    const QString conf =
        QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.66.0.2/32\nDNS = 10.66.0.1\n"
                       "Jc = 4\nJmin = 40\nJmax = 70\n\n[Peer]\nPublicKey = %2\n"
                       "Endpoint = %3:%4\nAllowedIPs = 0.0.0.0/0, ::/0\n")
            .arg(_clientPrivate, _serverPublic, farAddress)
            .arg(wireGuardPort);
    return QStringLiteral("awg://") + QString::fromLatin1(conf.toUtf8().toBase64()) + u'#' +
           QString::fromLatin1(QUrl::toPercentEncoding(name));
}

QString FarEnd::log()
{
    _pending += _process.readAll();
    const qsizetype end = _pending.lastIndexOf('\n');
    if (end >= 0) {
        for (const QByteArray &line : _pending.left(end).split('\n'))
            _log += singbox_log::plainLine(line) + u'\n';
        _pending.remove(0, end + 1);
    }
    return _log;
}

void FarEnd::forgetLog()
{
    log();
    _log.clear();
}

QString FarEnd::lineOf(const QString &inbound, const QString &destination, int timeoutMs)
{
    const QString wanted = inbound + QStringLiteral(": ");
    QString found;
    std::ignore = QTest::qWaitFor(
        [&] {
            for (const QString &line : log().split(u'\n')) {
                if (line.contains(wanted) &&
                    line.contains(QStringLiteral("inbound connection to ") + destination))
                    found = line;
            }
            return !found.isEmpty();
        },
        timeoutMs);
    return found;
}

bool FarEnd::block(Blocked blocked)
{
    // Made and emptied first, so that the table is there to delete whatever was blocked before.
    QString rules = QStringLiteral("table inet blocked {}\ndelete table inet blocked\n");
    if (blocked != Blocked::nothing) {
        rules += QStringLiteral("table inet blocked {\n chain input {\n  type filter hook input priority 0;\n"
                                "  udp dport { %1, %2 } drop\n")
                     .arg(wireGuardPort)
                     .arg(hysteriaPort);
        if (blocked == Blocked::everything)
            rules += QStringLiteral("  tcp dport %1 drop\n").arg(vlessPort);
        rules += QStringLiteral(" }\n}\n");
    }
    QProcess nft;
    _network.start(nft, TestNetwork::Space::far, QStringLiteral("nft"),
                   {QStringLiteral("-f"), QStringLiteral("-")});
    nft.write(rules.toUtf8());
    nft.closeWriteChannel();
    return nft.waitForFinished(10000) && nft.exitCode() == 0;
}
