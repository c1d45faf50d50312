#include "engine/link_document.h"
#include "engine/singbox_config.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(LinkFault)

namespace {

// The frame every proxy link shares, written out by hand: the documents below
// are compared with the builder's output byte for byte.
const char *const proxyHead =
    R"({"log":{"level":"info"},"dns":{"servers":[{"type":"udp","tag":"dns-remote","server":"8.8.8.8","server_port":53,"detour":"proxy"},{"type":"local","tag":"dns-local"}],"final":"dns-remote","strategy":"prefer_ipv4","independent_cache":true},"inbounds":[{"type":"tun","tag":"tun-in","address":["172.19.0.1/30","fdfe:dcba:9876::1/126"],"mtu":9000,"auto_route":true,"strict_route":true,"stack":"mixed"}],"outbounds":[)";
const char *const route =
    R"("route":{"rules":[{"protocol":"dns","action":"hijack-dns"},{"ip_is_private":true,"outbound":"direct"}],"final":"proxy","auto_detect_interface":true,"default_domain_resolver":"dns-local"}})";

QString proxyDocument(const char *outbound)
{
    return QString::fromUtf8(proxyHead) + QString::fromUtf8(outbound) +
           QStringLiteral(R"(,{"type":"direct","tag":"direct"}],)") + QString::fromUtf8(route);
}

QString vlessDocument(const char *rest)
{
    return proxyDocument((QByteArray(R"({"type":"vless","tag":"proxy",)") + rest + "}").constData());
}

QString wgDocument(const char *dnsServer, const char *endpoint)
{
    return QStringLiteral(
               R"({"log":{"level":"info"},"dns":{"servers":[{"type":"udp","tag":"dns-remote","server":")") +
           QString::fromUtf8(dnsServer) +
           QStringLiteral(
               R"(","server_port":53,"detour":"proxy"},{"type":"local","tag":"dns-local"}],"final":"dns-remote","strategy":"prefer_ipv4","independent_cache":true},"endpoints":[{"type":"wireguard","tag":"proxy",)") +
           QString::fromUtf8(endpoint) +
           QStringLiteral(
               R"(}],"inbounds":[{"type":"tun","tag":"tun-in","address":["172.19.0.1/30","fdfe:dcba:9876::1/126"],"mtu":9000,"auto_route":true,"strict_route":true,"stack":"mixed"}],"outbounds":[{"type":"direct","tag":"direct"}],)") +
           QString::fromUtf8(route);
}

QString wgLink(const char *scheme, const QString &conf,
               QByteArray::Base64Options options = QByteArray::Base64Encoding)
{
    return QString::fromLatin1(scheme) + QString::fromLatin1(conf.toUtf8().toBase64(options));
}

const QString wgConf = QStringLiteral("[Interface]\n"
                                      "PrivateKey = cHJpdmF0ZQ==\n"
                                      "Address = 10.8.0.2\n"
                                      "DNS = 9.9.9.9, 8.8.4.4\n"
                                      "MTU = 1420\n"
                                      "\n"
                                      "[Peer]\n"
                                      "PublicKey = cHVibGlj=\n"
                                      "PresharedKey = cHNr\n"
                                      "AllowedIPs = 10.0.0.0/8\n"
                                      "Endpoint = vpn.example:51820\n");

const char *const wgEndpoint =
    R"("address":["10.8.0.2/32"],"private_key":"cHJpdmF0ZQ==","peers":[{"address":"vpn.example","port":51820,"public_key":"cHVibGlj=","allowed_ips":["0.0.0.0/0","::/0"],"pre_shared_key":"cHNr"}],"mtu":1420)";

QString withLine(QString conf, const QString &from, const QString &to) { return conf.replace(from, to); }

QString wgPeerDocument(const char *peerAddress)
{
    const QByteArray endpoint =
        QByteArray(R"("address":["10.8.0.2/32"],"private_key":"cHJpdmF0ZQ==","peers":[{)") + peerAddress +
        R"(,"public_key":"cHVibGlj=","allowed_ips":["0.0.0.0/0","::/0"],"pre_shared_key":"cHNr"}],"mtu":1420)";
    return wgDocument("9.9.9.9", endpoint.constData());
}

QString clientExecutable()
{
    const QString testBin = qEnvironmentVariable("LUMIVA_TEST_BIN", QCoreApplication::applicationDirPath());
    return QDir(testBin).absoluteFilePath(QStringLiteral("../../bin/lumiva-vpn"));
}

} // namespace

class SingBoxConfigTest : public QObject {
    Q_OBJECT
private slots:
    void documents_data();
    void documents();
    void rejectedLinks_data();
    void rejectedLinks();
    void checkedBeforeAnyEngine_data();
    void checkedBeforeAnyEngine();
    void everyKindOfRealLinkStillGivesADocument();
    void mangledLinksGiveNoneOrValidJson();
    void printConfigRunsWithoutDisplay_data();
    void printConfigRunsWithoutDisplay();
};

void SingBoxConfigTest::documents_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("document");

    // VLESS
    QTest::newRow("tls by host, default port and fingerprint")
        << u"vless://0b5c-uuid@vpn.example?security=tls"_s
        << vlessDocument(
               R"("server":"vpn.example","server_port":443,"uuid":"0b5c-uuid","tls":{"enabled":true,"server_name":"vpn.example","utls":{"enabled":true,"fingerprint":"chrome"}})");
    QTest::newRow("reality with vision; remark holding ? and & is dropped")
        << u"vless://id@203.0.113.7:8443?type=tcp&security=reality&flow=xtls-rprx-vision&pbk=PUBKEY&sid=0a1b&fp=firefox&sni=www.example.org#NL?a=b&c"_s
        << vlessDocument(
               R"("server":"203.0.113.7","server_port":8443,"uuid":"id","flow":"xtls-rprx-vision","packet_encoding":"xudp","tls":{"enabled":true,"server_name":"www.example.org","utls":{"enabled":true,"fingerprint":"firefox"},"reality":{"enabled":true,"public_key":"PUBKEY","short_id":"0a1b"}})");
    QTest::newRow("reality without pbk and sid")
        << u"vless://id@h?security=reality"_s
        << vlessDocument(
               R"("server":"h","server_port":443,"uuid":"id","tls":{"enabled":true,"server_name":"h","utls":{"enabled":true,"fingerprint":"chrome"},"reality":{"enabled":true,"public_key":"","short_id":""}})");
    QTest::newRow("vision without security")
        << u"vless://id@h:1?flow=xtls-rprx-vision"_s
        << vlessDocument(
               R"("server":"h","server_port":1,"uuid":"id","flow":"xtls-rprx-vision","packet_encoding":"xudp")");
    QTest::newRow("other flow alone; security in capitals adds no TLS")
        << u"vless://id@h?flow=xtls-rprx-direct&security=TLS"_s
        << vlessDocument(R"("server":"h","server_port":443,"uuid":"id","flow":"xtls-rprx-direct")");
    QTest::newRow("empty flow adds nothing")
        << u"vless://id@h?flow="_s << vlessDocument(R"("server":"h","server_port":443,"uuid":"id")");
    QTest::newRow("ws with host: header and server name")
        << u"vless://id@h:443?type=ws&security=tls&host=cdn.example"_s
        << vlessDocument(
               R"("server":"h","server_port":443,"uuid":"id","tls":{"enabled":true,"server_name":"cdn.example","utls":{"enabled":true,"fingerprint":"chrome"}},"transport":{"type":"ws","path":"/","headers":{"Host":"cdn.example"}})");
    QTest::newRow("ws without host; escaped slash and plus in path")
        << u"vless://id@h?type=ws&path=%2Fws%2Fa+b"_s
        << vlessDocument(
               R"("server":"h","server_port":443,"uuid":"id","transport":{"type":"ws","path":"/ws/a b"})");
    QTest::newRow("sni wins over host")
        << u"vless://id@h?type=ws&security=tls&host=cdn.example&sni=front.example"_s
        << vlessDocument(
               R"("server":"h","server_port":443,"uuid":"id","tls":{"enabled":true,"server_name":"front.example","utls":{"enabled":true,"fingerprint":"chrome"}},"transport":{"type":"ws","path":"/","headers":{"Host":"cdn.example"}})");
    QTest::newRow("grpc without serviceName")
        << u"vless://id@h?type=grpc"_s
        << vlessDocument(
               R"("server":"h","server_port":443,"uuid":"id","transport":{"type":"grpc","service_name":""})");
    QTest::newRow("grpc with serviceName")
        << u"vless://id@h?type=grpc&serviceName=svc+one"_s
        << vlessDocument(
               R"("server":"h","server_port":443,"uuid":"id","transport":{"type":"grpc","service_name":"svc one"})");
    QTest::newRow("h2 gives no transport") << u"vless://id@h?type=h2&path=/x"_s
                                           << vlessDocument(R"("server":"h","server_port":443,"uuid":"id")");
    QTest::newRow("empty but present sni and fp; fp without =")
        << u"vless://id@h?security=tls&sni=&fp"_s
        << vlessDocument(
               R"("server":"h","server_port":443,"uuid":"id","tls":{"enabled":true,"server_name":"","utls":{"enabled":true,"fingerprint":""}})");
    QTest::newRow("last repeated name wins")
        << u"vless://id@h?security=none&security=tls&sni=a&sni=b"_s
        << vlessDocument(
               R"("server":"h","server_port":443,"uuid":"id","tls":{"enabled":true,"server_name":"b","utls":{"enabled":true,"fingerprint":"chrome"}})");
    QTest::newRow("IPv6 host without brackets, user part verbatim, top port")
        << u"vless://a%2Bb+c@[2001:DB8::1]:65535"_s
        << vlessDocument(R"("server":"2001:db8::1","server_port":65535,"uuid":"a%2Bb+c")");
    QTest::newRow("empty port, path before query")
        << u"vless://id@Host.Example:/p?type=grpc"_s
        << vlessDocument(
               R"("server":"host.example","server_port":443,"uuid":"id","transport":{"type":"grpc","service_name":""})");
    QTest::newRow("non-ASCII unescaped, quote and backslash escaped")
        << QString::fromUtf8("vless://id@h?type=ws&path=/путь/🇳🇱&host=%22q%5C")
        << vlessDocument(
               R"("server":"h","server_port":443,"uuid":"id","transport":{"type":"ws","path":"/путь/🇳🇱","headers":{"Host":"\"q\\"}})");

    // Hysteria2
    QTest::newRow("hysteria2 defaults")
        << u"hysteria2://secret@hy.example"_s
        << proxyDocument(
               R"({"type":"hysteria2","tag":"proxy","server":"hy.example","server_port":443,"password":"secret","tls":{"enabled":true,"server_name":"hy.example","insecure":false}})");
    QTest::newRow("hysteria2 escaped password keeps plus; insecure=1; salamander without password")
        << u"hysteria2://p%40ss+w%2B@[2001:db8::2]:8443/?sni=s.example&insecure=1&obfs=salamander#r"_s
        << proxyDocument(
               R"({"type":"hysteria2","tag":"proxy","server":"2001:db8::2","server_port":8443,"password":"p@ss+w+","tls":{"enabled":true,"server_name":"s.example","insecure":true},"obfs":{"type":"salamander","password":""}})");
    QTest::newRow("hysteria2 password holding a raw @ ends at the last @")
        << u"hysteria2://p@ss:w@h"_s
        << proxyDocument(
               R"({"type":"hysteria2","tag":"proxy","server":"h","server_port":443,"password":"p@ss:w","tls":{"enabled":true,"server_name":"h","insecure":false}})");
    QTest::newRow("hysteria2 insecure=true stays checked; obfs password form-decoded")
        << u"hysteria2://pw@h:2?insecure=true&obfs=salamander&obfs-password=se+cr%26t"_s
        << proxyDocument(
               R"({"type":"hysteria2","tag":"proxy","server":"h","server_port":2,"password":"pw","tls":{"enabled":true,"server_name":"h","insecure":false},"obfs":{"type":"salamander","password":"se cr&t"}})");
    QTest::newRow("hysteria2 insecure=0, other obfs, extra keys ignored")
        << u"hysteria2://pw@h?insecure=0&obfs=none&obfs-password=x&alpn=h3&up=100&down=200&pinSHA256=ab&fp=chrome"_s
        << proxyDocument(
               R"({"type":"hysteria2","tag":"proxy","server":"h","server_port":443,"password":"pw","tls":{"enabled":true,"server_name":"h","insecure":false}})");

    // WireGuard and AWG
    const QString baseline = wgDocument("9.9.9.9", wgEndpoint);
    QTest::newRow("wireguard baseline") << wgLink("wireguard://", wgConf) + "#Home" << baseline;
    QTest::newRow("awg link, URL-safe alphabet")
        << wgLink("awg://", withLine(wgConf, "PrivateKey = cHJpdmF0ZQ==", "PrivateKey = ???~~~"),
                  QByteArray::Base64UrlEncoding)
        << wgDocument(
               "9.9.9.9",
               R"("address":["10.8.0.2/32"],"private_key":"???~~~","peers":[{"address":"vpn.example","port":51820,"public_key":"cHVibGlj=","allowed_ips":["0.0.0.0/0","::/0"],"pre_shared_key":"cHNr"}],"mtu":1420)");
    QTest::newRow("CRLF line ends") << wgLink("wireguard://", QString(wgConf).replace("\n", "\r\n"))
                                    << baseline;
    QTest::newRow("AmneziaWG-only keys ignored")
        << wgLink("awg://", withLine(wgConf, "MTU = 1420\n",
                                     "MTU = 1420\nJc = 4\nJmin = 40\nJmax = 70\nS1 = 15\nS2 = 68\n"
                                     "H1 = 1\nH2 = 2\nH3 = 3\nH4 = 4\n"))
        << baseline;
    QTest::newRow("mixed-case headers and keys; later values win")
        << wgLink("wireguard://",
                  QStringLiteral("ignored = before any section\n[INTERFACE]\nprivatekey=old\n"
                                 "PRIVATEKEY = cHJpdmF0ZQ==\nADDRESS=10.8.0.2\ndns = 9.9.9.9\n"
                                 "Mtu = 1420\n[Other]\nPublicKey = nope\n[peer]\nPublicKey = x\n"
                                 "[Peer]\npublickey = cHVibGlj=\nPRESHAREDKEY = cHNr\n"
                                 "ENDPOINT = vpn.example:51820"))
        << baseline;
    QTest::newRow("IPv6 address, no DNS, bad MTU, no pre-shared key")
        << wgLink("wireguard://",
                  QStringLiteral("[Interface]\nPrivateKey = k\nAddress = fd00::2\nMTU = 14x0\n"
                                 "[Peer]\nPublicKey = p\nEndpoint = [2001:db8::9]:443\n"))
        << wgDocument(
               "1.1.1.1",
               R"("address":["fd00::2/128"],"private_key":"k","peers":[{"address":"2001:db8::9","port":443,"public_key":"p","allowed_ips":["0.0.0.0/0","::/0"]}],"mtu":1280)");
    QTest::newRow("dual address keeps the first with its prefix")
        << wgLink("wireguard://", withLine(wgConf, "Address = 10.8.0.2", "Address = 10.8.0.2/24, fd00::2/64"))
        << wgDocument(
               "9.9.9.9",
               R"("address":["10.8.0.2/24"],"private_key":"cHJpdmF0ZQ==","peers":[{"address":"vpn.example","port":51820,"public_key":"cHVibGlj=","allowed_ips":["0.0.0.0/0","::/0"],"pre_shared_key":"cHNr"}],"mtu":1420)");
    QTest::newRow("bracketed IPv6 endpoint on the top port")
        << wgLink("wireguard://", withLine(wgConf, "vpn.example:51820", "[2001:db8::1]:65535"))
        << wgPeerDocument(R"("address":"2001:db8::1","port":65535)");
    QTest::newRow("endpoint on port 1")
        << wgLink("awg://", withLine(wgConf, "vpn.example:51820", "198.51.100.7:1"))
        << wgPeerDocument(R"("address":"198.51.100.7","port":1)");
    QTest::newRow("IPv6 DNS server") << wgLink("wireguard://",
                                               withLine(wgConf, "9.9.9.9, 8.8.4.4", "2001:db8::53"))
                                     << wgDocument("2001:db8::53", wgEndpoint);
}

void SingBoxConfigTest::documents()
{
    QFETCH(QString, link);
    QFETCH(QString, document);
    const std::optional<QString> built = SingBoxConfig::fromUri(link);
    QVERIFY(built.has_value());
    QCOMPARE(*built, document);
}

void SingBoxConfigTest::rejectedLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::newRow("empty") << QString();
    QTest::newRow("scheme in capitals") << u"VLESS://id@h"_s;
    QTest::newRow("scheme partly in capitals") << u"Hysteria2://pw@h"_s;
    QTest::newRow("amnezia") << "amnezia://" + QString::fromLatin1(wgConf.toUtf8().toBase64());
    QTest::newRow("unknown scheme") << u"vmess://id@h"_s;
    QTest::newRow("port not a number") << u"vless://id@h:44a3?security=tls"_s;
    QTest::newRow("hysteria2 port not a number") << u"hysteria2://pw@h:port"_s;
    QTest::newRow("port too long for a number") << u"vless://id@h:99999999999999999999999"_s;
    QTest::newRow("unclosed IPv6 literal") << u"vless://id@[2001:db8::1:443"_s;
    QTest::newRow("bracketed non-address") << u"vless://id@[vpn.example]:443"_s;
    QTest::newRow("text after IPv6 literal") << u"vless://id@[::1]x:443"_s;
    QTest::newRow("blank inside the link") << u"vless://id@h?path=/a b"_s;
    QTest::newRow("bad escape in query") << u"vless://id@h?sni=%zz"_s;
    QTest::newRow("escape giving bad UTF-8") << u"vless://id@h?sni=%FF"_s;
    QTest::newRow("bad escape in hysteria2 password") << u"hysteria2://%G1@h"_s;
    QTest::newRow("wireguard without padding")
        << wgLink("wireguard://", wgConf, QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals);
    QTest::newRow("wireguard with a line break")
        << "wireguard://" + QString::fromLatin1(wgConf.toUtf8().toBase64()).insert(8, '\n');
    QTest::newRow("awg with a blank")
        << "awg://" + QString::fromLatin1(wgConf.toUtf8().toBase64()).insert(8, ' ');
    QTest::newRow("awg not UTF-8") << QStringLiteral("awg:///w==");
}

void SingBoxConfigTest::rejectedLinks()
{
    QFETCH(QString, link);
    QVERIFY(!SingBoxConfig::fromUri(link).has_value());
}

void SingBoxConfigTest::checkedBeforeAnyEngine_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<LinkFault>("fault");
    const auto wg = [](const char *scheme, const char *from, const char *to) {
        return wgLink(scheme, withLine(wgConf, QString::fromUtf8(from), QString::fromUtf8(to)));
    };
    QTest::newRow("vless port 0") << u"vless://id@h:0?security=tls"_s << LinkFault::port;
    QTest::newRow("hysteria2 port 65536") << u"hysteria2://pw@h:65536"_s << LinkFault::port;
    QTest::newRow("wireguard endpoint port 65536")
        << wg("wireguard://", "vpn.example:51820", "vpn.example:65536") << LinkFault::port;
    QTest::newRow("awg endpoint port 0")
        << wg("awg://", "vpn.example:51820", "vpn.example:0") << LinkFault::port;
    QTest::newRow("wireguard endpoint without port")
        << wg("wireguard://", "vpn.example:51820", "vpn.example") << LinkFault::endpoint;
    QTest::newRow("awg bare IPv6 endpoint")
        << wg("awg://", "vpn.example:51820", "2001:db8::1:51820") << LinkFault::endpoint;
    QTest::newRow("vless without id") << u"vless://h?security=tls"_s << LinkFault::missingKey;
    QTest::newRow("hysteria2 empty password") << u"hysteria2://@h"_s << LinkFault::missingKey;
    QTest::newRow("wireguard without private key")
        << wg("wireguard://", "PrivateKey = cHJpdmF0ZQ==", "") << LinkFault::missingKey;
    QTest::newRow("awg without public key")
        << wg("awg://", "PublicKey = cHVibGlj=", "") << LinkFault::missingKey;
    QTest::newRow("empty configuration") << u"wireguard://#only a remark"_s << LinkFault::missingKey;
    QTest::newRow("wireguard MTU -1") << wg("wireguard://", "MTU = 1420", "MTU = -1") << LinkFault::mtu;
    QTest::newRow("awg MTU 65536") << wg("awg://", "MTU = 1420", "MTU = 65536") << LinkFault::mtu;
    QTest::newRow("ws host with a header line")
        << u"vless://id@h?type=ws&security=tls&host=a%0D%0AX-Evil:%201"_s << LinkFault::controlCharacter;
    QTest::newRow("hysteria2 password with a line feed")
        << u"hysteria2://p%0Aw@h"_s << LinkFault::controlCharacter;
    QTest::newRow("hysteria2 obfuscation password with NUL")
        << u"hysteria2://pw@h?obfs=salamander&obfs-password=a%00"_s << LinkFault::controlCharacter;
    QTest::newRow("wireguard key with a control character") << wg("wireguard://", "PrivateKey = cHJpdmF0ZQ==",
                                                                  "PrivateKey = cHJp\x01"
                                                                  "dmF0ZQ==")
                                                            << LinkFault::controlCharacter;
    QTest::newRow("wireguard DNS name")
        << wg("wireguard://", "9.9.9.9, 8.8.4.4", "dns.google") << LinkFault::dnsServer;
    QTest::newRow("awg DNS URL") << wg("awg://", "9.9.9.9, 8.8.4.4", "https://dns.google/dns-query")
                                 << LinkFault::dnsServer;
    QTest::newRow("port not a number stays unreadable") << u"vless://id@h:44a3"_s << LinkFault::unreadable;
}

// The builder and the reading that connect, the engine service and --print-config share
// refuse the same links for the same rule; an AWG-family link is refused before its
// endpoint names are resolved.
void SingBoxConfigTest::checkedBeforeAnyEngine()
{
    QFETCH(QString, link);
    QFETCH(LinkFault, fault);
    const auto reason = [](const auto &reading) {
        const LinkFault *found = std::get_if<LinkFault>(&reading);
        return found ? QString::fromLatin1(reasonOf(*found)) : QStringLiteral("a document");
    };
    const QString expected = QString::fromLatin1(reasonOf(fault));
    QCOMPARE(reason(SingBoxConfig::documentOf(link)), expected);
    QCOMPARE(reason(LinkDocument::readOrFault(link)), expected);
    QVERIFY(!SingBoxConfig::fromUri(link));
    QVERIFY(!LinkDocument::read(link));
}

void SingBoxConfigTest::everyKindOfRealLinkStillGivesADocument()
{
    QFile links(QStringLiteral(LUMIVA_SOURCE_DIR "/tests/real_engine/document_links.txt"));
    QVERIFY(links.open(QIODevice::ReadOnly));
    int read = 0;
    for (const QByteArray &line : links.readAll().split('\n')) {
        const qsizetype blank = line.indexOf(' ');
        if (line.startsWith('#') || blank < 0)
            continue;
        const std::optional<LinkDocument> document =
            LinkDocument::read(QString::fromUtf8(line.mid(blank + 1)));
        QVERIFY2(document && document->unresolvedDocument(), line.left(blank).constData());
        ++read;
    }
    QVERIFY(read >= 10);
}

void SingBoxConfigTest::mangledLinksGiveNoneOrValidJson()
{
    const QStringList seeds = {
        "vless://id@[2001:db8::1]:8443?type=ws&security=reality&flow=xtls-rprx-vision&pbk=K&path=%2Fa+b#x?y",
        "hysteria2://p%40ss@hy.example:443/?sni=s&insecure=1&obfs=salamander&obfs-password=o",
        wgLink("wireguard://", wgConf) + "#r",
        wgLink("awg://", QString(wgConf).replace("\n", "\r\n")),
    };
    const QString specials = QString::fromUtf8("@:/?#&=%[]+ \r\n\"\\é🇳🇱") + QChar(0xD800) + QChar(1);
    QRandomGenerator random(20240917);
    int documents = 0;
    for (const QString &seed : seeds) {
        QStringList variants;
        for (qsizetype length = 0; length <= seed.size(); ++length)
            variants << seed.left(length);
        for (int round = 0; round < 400; ++round) {
            QString mutated = seed;
            for (int edit = 0; edit <= round % 3; ++edit) {
                const int at = random.bounded(int(mutated.size()) + 1);
                const QChar c = specials[random.bounded(int(specials.size()))];
                switch (random.bounded(3)) {
                case 0: mutated.insert(at, c); break;
                case 1: mutated.remove(at, 1); break;
                default:
                    if (at < mutated.size())
                        mutated[at] = c;
                    break;
                }
            }
            variants << mutated;
        }
        for (const QString &variant : std::as_const(variants)) {
            std::optional<QString> built;
            try {
                built = SingBoxConfig::fromUri(variant);
            } catch (...) {
                QFAIL(qPrintable("threw on " + variant));
            }
            if (!built)
                continue;
            ++documents;
            const QByteArray utf8 = built->toUtf8();
            QVERIFY2(nlohmann::ordered_json::accept(utf8.constData()), qPrintable(variant));
            QVERIFY(built->startsWith(QLatin1String(R"({"log":{"level":"info"},"dns":)")));
        }
    }
    QVERIFY(documents > 0); // the mutations must also reach the builders, not only the rejections
}

void SingBoxConfigTest::printConfigRunsWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("reason"); // on standard error, for a link that gives none

    const QString link = QString::fromUtf8("vless://id@h?type=ws&path=/путь#Имя");
    QTest::newRow("document")
        << QStringList{"--print-config", link} << 0
        << vlessDocument(
               R"("server":"h","server_port":443,"uuid":"id","transport":{"type":"ws","path":"/путь"})") +
               "\n"
        << QString();
    QTest::newRow("bad link") << QStringList{"--print-config", "vless://id@h:x"} << 1 << QString()
                              << QString::fromLatin1(reasonOf(LinkFault::unreadable));
    QTest::newRow("port out of range") << QStringList{"--print-config", "vless://secret-id@h:0"} << 1
                                       << QString() << QString::fromLatin1(reasonOf(LinkFault::port));
    QTest::newRow("header line in the ws host")
        << QStringList{"--print-config", "vless://secret-id@h?type=ws&host=a%0D%0AX-Evil:%201"} << 1
        << QString() << QString::fromLatin1(reasonOf(LinkFault::controlCharacter));
    QTest::newRow("AWG-family link with a DNS name")
        << QStringList{"--print-config",
                       "amnezia://" +
                           QString::fromLatin1(withLine(wgConf, "9.9.9.9, 8.8.4.4", "secret.example")
                                                   .toUtf8()
                                                   .toBase64(QByteArray::OmitTrailingEquals))}
        << 1 << QString() << QString::fromLatin1(reasonOf(LinkFault::dnsServer));
    QTest::newRow("no link") << QStringList{"--print-config"} << 1 << QString() << QString();
}

void SingBoxConfigTest::printConfigRunsWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, reason);

    const QString client = clientExecutable();
    QVERIFY2(QFileInfo::exists(client), qPrintable("client not built at " + client));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(client, arguments);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), output);
    const QByteArray errors = process.readAllStandardError();
    if (exitCode == 0) {
        QVERIFY(errors.isEmpty());
    } else {
        QCOMPARE(errors.count('\n'), 1);
        QVERIFY(errors.endsWith('\n'));
        QVERIFY(errors.size() > 20);
        QVERIFY2(errors.contains(reason.toUtf8()), errors.constData());
        QVERIFY2(!errors.contains("secret"), errors.constData()); // the link is never echoed
    }
}

QTEST_GUILESS_MAIN(SingBoxConfigTest)
#include "singbox_config_test.moc"
