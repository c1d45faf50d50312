// The one reading of every link: schemes and families, display names, WireGuard payloads
// and configurations, URI-form links, and the check each reading makes before a document.
#include "links/link_scheme.h"
#include "links/proxy_link.h"
#include "links/wireguard_conf.h"

#include <QTest>

Q_DECLARE_METATYPE(std::optional<LinkFamily>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<LinkFault>)

namespace {
QString payload(const QString &conf, bool padded)
{
    QByteArray::Base64Options options = QByteArray::Base64UrlEncoding;
    if (!padded)
        options |= QByteArray::OmitTrailingEquals;
    return QString::fromLatin1(conf.toUtf8().toBase64(options));
}

// The rule's words, so that a failing row says which rule it expected.
QString verdict(std::optional<LinkFault> fault)
{
    return fault ? QString::fromLatin1(reasonOf(*fault)) : QStringLiteral("passes");
}

const QString goodConf = QStringLiteral("[Interface]\nPrivateKey = cHJpdmF0ZQ==\nAddress = 10.8.0.2/32\n"
                                        "DNS = 9.9.9.9\nMTU = 1420\n[Peer]\nPublicKey = cHVibGlj\n"
                                        "Endpoint = vpn.example:51820\n");

QString confWith(const QString &from, const QString &to) { return QString(goodConf).replace(from, to); }
} // namespace

class LinksTest : public QObject {
    Q_OBJECT
private slots:
    void familiesByExactBeginning_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<std::optional<LinkFamily>>("family");
        QTest::newRow("vless") << "vless://u@h:1#A" << std::optional(LinkFamily::vless);
        QTest::newRow("hysteria2") << "hysteria2://p@h" << std::optional(LinkFamily::hysteria2);
        QTest::newRow("wireguard") << "wireguard://QQ==" << std::optional(LinkFamily::wireguard);
        QTest::newRow("awg") << "awg://QQ==" << std::optional(LinkFamily::awg);
        QTest::newRow("amnezia is AWG") << "amnezia://QQ==" << std::optional(LinkFamily::awg);
        QTest::newRow("capitals are no scheme") << "VLESS://u@h" << std::optional<LinkFamily>();
        QTest::newRow("blank before") << " vless://u@h" << std::optional<LinkFamily>();
        QTest::newRow("other") << "trojan://u@h" << std::optional<LinkFamily>();
    }
    void familiesByExactBeginning()
    {
        QFETCH(QString, link);
        QFETCH(std::optional<LinkFamily>, family);
        QCOMPARE(familyOf(link), family);
        QCOMPARE(schemeOf(link) == LinkScheme::amnezia, link.startsWith(QLatin1String("amnezia://")));
    }

    void displayNames_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<std::optional<QString>>("name");
        QTest::newRow("decoded, plus kept") << "vless://u@h#A%20B+C" << std::optional<QString>("A B+C");
        QTest::newRow("UTF-8 escapes")
            << "vless://u@h#%D0%9E%D1%81%D0%BB%D0%BE" << std::optional<QString>(QStringLiteral("Осло"));
        QTest::newRow("broken escape stays as written")
            << "vless://u@h#100%" << std::optional<QString>("100%");
        QTest::newRow("non-ASCII stays as written")
            << QStringLiteral("vless://u@h#Осло%20") << std::optional<QString>(QStringLiteral("Осло%20"));
        QTest::newRow("first # decides") << "vless://u@h#a#b" << std::optional<QString>("a#b");
        QTest::newRow("# last") << "vless://u@h#" << std::optional<QString>();
        QTest::newRow("# first") << "#name" << std::optional<QString>();
        QTest::newRow("no #") << "vless://u@h" << std::optional<QString>();
    }
    void displayNames()
    {
        QFETCH(QString, link);
        QFETCH(std::optional<QString>, name);
        QCOMPARE(displayNameOf(link), name);
    }

    void wireGuardPayloadPadding()
    {
        const QString conf = QStringLiteral("[Peer]\nEndpoint = h:1\n"); // 25 bytes: padding needed
        const QString unpadded = QStringLiteral("awg://") + payload(conf, false) + QStringLiteral("#R");
        const QString padded = QStringLiteral("wireguard://") + payload(conf, true);
        QCOMPARE(decodeWireGuardPayload(unpadded, Base64Padding::added), conf);
        QCOMPARE(decodeWireGuardPayload(unpadded, Base64Padding::required), std::nullopt);
        QCOMPARE(decodeWireGuardPayload(padded, Base64Padding::required), conf);
        QCOMPARE(decodeWireGuardPayload(QStringLiteral("a#wg://QQ=="), Base64Padding::added), std::nullopt);
        QCOMPARE(decodeWireGuardPayload(QStringLiteral("awg://QQ Q="), Base64Padding::added), std::nullopt);
        QCOMPARE(decodeWireGuardPayload(QStringLiteral("awg://") +
                                            QString::fromLatin1(QByteArray("\xff\xfe").toBase64()),
                                        Base64Padding::required),
                 std::nullopt); // not UTF-8
    }

    void configurationAsWritten()
    {
        const WireGuardConf conf = WireGuardConf::read(QStringLiteral(
            "Endpoint = before.example:1\r\n[INTERFACE]\r\nPrivateKey = abc=\r\nAddress = 10.8.0.2/24, "
            "fd00::2\r\n"
            "MTU = 1420\r\nMTU = lots\r\nJc = 4\r\n[Peer]\r\nEndpoint = first.example:1\r\n[ Peer ]\r\n"
            "PublicKey = ignored\r\n[peer]\r\nendpoint = [2001:db8::1]:51820\r\n"));
        QCOMPARE(conf.privateKey, QStringLiteral("abc="));
        QCOMPARE(conf.address, std::optional<QString>(QStringLiteral("10.8.0.2/24, fd00::2")));
        QCOMPARE(conf.dns, std::nullopt);
        QCOMPARE(conf.mtu, std::optional<qint64>(1420)); // a line that is no number changes nothing
        QCOMPARE(conf.publicKey, QString());             // a header with blanks inside opens no section
        QCOMPARE(conf.endpoint, QStringLiteral("[2001:db8::1]:51820"));
        const auto split = WireGuardEndpoint::split(conf.endpoint);
        QVERIFY(split);
        QCOMPARE(split->host, QStringLiteral("[2001:db8::1]"));
        QCOMPARE(split->port, QStringLiteral("51820"));
        QCOMPARE(WireGuardConf::firstEndpointValue(QStringLiteral("x\n EndPoint=a:2\nEndpoint = b:3")),
                 std::optional<QString>(QStringLiteral("a:2")));
    }

    void uriFormLinks()
    {
        const auto link =
            ProxyLink::read(QStringLiteral("vless://id@Edge.Example:8443/p?a=1&b=x+y&a=2#R?s&t"));
        QVERIFY(link);
        QCOMPARE(link->scheme, QStringLiteral("vless"));
        QCOMPARE(link->userInfo, QStringLiteral("id"));
        QCOMPARE(link->host, QStringLiteral("edge.example"));
        QCOMPARE(link->port, 8443);
        QCOMPARE(link->param(QStringLiteral("a")), std::optional<QString>(QStringLiteral("2")));
        QCOMPARE(link->param(QStringLiteral("b")), std::optional<QString>(QStringLiteral("x y")));
        QCOMPARE(link->param(QStringLiteral("s")), std::nullopt); // the remark's, not the query's
        QCOMPARE(ProxyLink::read(QStringLiteral("hysteria2://p@[2001:db8::1]"))->port, 443);
        QVERIFY(!ProxyLink::read(QStringLiteral("vless://id@host:80x")));
        QVERIFY(!ProxyLink::read(QStringLiteral("ab#c://host")));
    }

    void uriFormLinksChecked_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<std::optional<LinkFault>>("fault");
        const std::optional<LinkFault> passes;
        QTest::newRow("port 0") << "vless://id@h:0" << std::optional(LinkFault::port);
        QTest::newRow("port 1") << "vless://id@h:1" << passes;
        QTest::newRow("port 65535") << "hysteria2://pw@h:65535" << passes;
        QTest::newRow("port 65536") << "hysteria2://pw@h:65536" << std::optional(LinkFault::port);
        QTest::newRow("port far out") << "vless://id@h:99999999999" << std::optional(LinkFault::port);
        QTest::newRow("no user part") << "vless://h" << std::optional(LinkFault::missingKey);
        QTest::newRow("empty user part") << "hysteria2://@h" << std::optional(LinkFault::missingKey);
        QTest::newRow("CR LF in a value: a header line of its own")
            << "vless://id@h?type=ws&host=a%0D%0AX-Evil:%201" << std::optional(LinkFault::controlCharacter);
        QTest::newRow("NUL") << "vless://id@h?path=/a%00" << std::optional(LinkFault::controlCharacter);
        QTest::newRow("unit separator")
            << "vless://id@h?sni=%1F" << std::optional(LinkFault::controlCharacter);
        QTest::newRow("blank is no control") << "vless://id@h?path=/a%20b" << passes;
        QTest::newRow("DEL") << "vless://id@h?sni=a%7F" << std::optional(LinkFault::controlCharacter);
        QTest::newRow("C1 first") << "vless://id@h?sni=%C2%80" << std::optional(LinkFault::controlCharacter);
        QTest::newRow("C1 last") << "vless://id@h?sni=%C2%9F" << std::optional(LinkFault::controlCharacter);
        QTest::newRow("no-break space after C1") << "vless://id@h?sni=%C2%A0" << passes;
        QTest::newRow("C1 unescaped")
            << QStringLiteral("vless://id@h?path=/a\u0085b") << std::optional(LinkFault::controlCharacter);
        QTest::newRow("in a name") << "vless://id@h?a%0A=1" << std::optional(LinkFault::controlCharacter);
        QTest::newRow("in a parameter nobody reads")
            << "vless://id@h?spx=%0A" << std::optional(LinkFault::controlCharacter);
        QTest::newRow("escaped in the user part")
            << "hysteria2://pass%0Aword@h" << std::optional(LinkFault::controlCharacter);
        QTest::newRow("broken escape in the user part is kept as written") << "vless://a%zz@h" << passes;
        QTest::newRow("remark is no field") << "vless://id@h#a%0Ab" << passes;
    }
    void uriFormLinksChecked()
    {
        QFETCH(QString, link);
        QFETCH(std::optional<LinkFault>, fault);
        const std::optional<ProxyLink> read = ProxyLink::read(link);
        QVERIFY(read);
        QCOMPARE(verdict(read->fault()), verdict(fault));
    }

    void configurationsChecked_data()
    {
        QTest::addColumn<QString>("conf");
        QTest::addColumn<std::optional<LinkFault>>("fault");
        const std::optional<LinkFault> passes;
        const auto endpoint = [](const char *value) {
            return confWith(QStringLiteral("vpn.example:51820"), QString::fromUtf8(value));
        };
        const auto dns = [](const QString &value) {
            return confWith(QStringLiteral("DNS = 9.9.9.9"), QStringLiteral("DNS = ") + value);
        };
        const auto mtu = [](const char *value) {
            return confWith(QStringLiteral("MTU = 1420"),
                            QStringLiteral("MTU = ") + QString::fromUtf8(value));
        };
        QTest::newRow("complete") << goodConf << passes;
        QTest::newRow("without the optional lines")
            << QStringLiteral(
                   "[Interface]\nPrivateKey = k\n[Peer]\nPublicKey = p\nEndpoint = [2001:db8::1]:1\n")
            << passes;

        QTest::newRow("no private key") << confWith(QStringLiteral("PrivateKey = cHJpdmF0ZQ=="), QString())
                                        << std::optional(LinkFault::missingKey);
        QTest::newRow("empty public key") << confWith(QStringLiteral("PublicKey = cHVibGlj"), "PublicKey =")
                                          << std::optional(LinkFault::missingKey);
        QTest::newRow("keys under a header that opens no section")
            << QString(goodConf).replace(QStringLiteral("[Peer]"), QStringLiteral("[ Peer ]"))
            << std::optional(LinkFault::missingKey);

        QTest::newRow("endpoint port 0") << endpoint("vpn.example:0") << std::optional(LinkFault::port);
        QTest::newRow("endpoint port 1") << endpoint("vpn.example:1") << passes;
        QTest::newRow("endpoint port 65535") << endpoint("198.51.100.7:65535") << passes;
        QTest::newRow("endpoint port 65536")
            << endpoint("vpn.example:65536") << std::optional(LinkFault::port);
        QTest::newRow("endpoint port too long")
            << endpoint("vpn.example:051820") << std::optional(LinkFault::port);
        QTest::newRow("no endpoint") << confWith(QStringLiteral("Endpoint = vpn.example:51820"), QString())
                                     << std::optional(LinkFault::endpoint);
        QTest::newRow("endpoint without port")
            << endpoint("vpn.example") << std::optional(LinkFault::endpoint);
        QTest::newRow("endpoint port not a number")
            << endpoint("vpn.example:5x") << std::optional(LinkFault::endpoint);
        QTest::newRow("endpoint without host") << endpoint(":51820") << std::optional(LinkFault::endpoint);
        QTest::newRow("bare IPv6 endpoint")
            << endpoint("2001:db8::1:51820") << std::optional(LinkFault::endpoint);
        QTest::newRow("bracketed name")
            << endpoint("[vpn.example]:51820") << std::optional(LinkFault::endpoint);

        QTest::newRow("MTU -1") << mtu("-1") << std::optional(LinkFault::mtu);
        QTest::newRow("MTU 67") << mtu("67") << std::optional(LinkFault::mtu);
        QTest::newRow("MTU 68") << mtu("68") << passes;
        QTest::newRow("MTU 65535") << mtu("65535") << passes;
        QTest::newRow("MTU 65536") << mtu("65536") << std::optional(LinkFault::mtu);
        QTest::newRow("MTU beyond 32 bits") << mtu("3000000000") << std::optional(LinkFault::mtu);
        QTest::newRow("MTU no number: the default") << mtu("lots") << passes;

        QTest::newRow("DNS IPv6") << dns(QStringLiteral("2606:4700:4700::1111")) << passes;
        QTest::newRow("DNS IPv4 tail") << dns(QStringLiteral("::ffff:9.9.9.9")) << passes;
        QTest::newRow("DNS a name") << dns(QStringLiteral("dns.google"))
                                    << std::optional(LinkFault::dnsServer);
        QTest::newRow("DNS a URL") << dns(QStringLiteral("https://1.1.1.1/dns-query"))
                                   << std::optional(LinkFault::dnsServer);
        QTest::newRow("DNS with a port")
            << dns(QStringLiteral("9.9.9.9:53")) << std::optional(LinkFault::dnsServer);
        QTest::newRow("DNS short IPv4")
            << dns(QStringLiteral("127.1")) << std::optional(LinkFault::dnsServer);
        QTest::newRow("DNS leading zero")
            << dns(QStringLiteral("09.9.9.9")) << std::optional(LinkFault::dnsServer);
        QTest::newRow("DNS part above 255")
            << dns(QStringLiteral("9.9.9.256")) << std::optional(LinkFault::dnsServer);
        QTest::newRow("DNS bracketed")
            << dns(QStringLiteral("[2606:4700::1111]")) << std::optional(LinkFault::dnsServer);
        QTest::newRow("DNS with a zone")
            << dns(QStringLiteral("fe80::1%eth0")) << std::optional(LinkFault::dnsServer);
        QTest::newRow("DNS empty") << dns(QString()) << std::optional(LinkFault::dnsServer);
        QTest::newRow("DNS: only the first server reaches the engine")
            << dns(QStringLiteral("9.9.9.9, corp.example")) << passes;

        QTest::newRow("C0 inside a key")
            << confWith(QStringLiteral("cHJpdmF0ZQ=="), QStringLiteral("cHJp\u0001dmF0ZQ=="))
            << std::optional(LinkFault::controlCharacter);
        QTest::newRow("tab inside the endpoint")
            << endpoint("vpn.example\t:51820") << std::optional(LinkFault::controlCharacter);
        QTest::newRow("DEL in the pre-shared key")
            << confWith(QStringLiteral("PublicKey = cHVibGlj"),
                        QStringLiteral("PublicKey = cHVibGlj\nPresharedKey = a\u007f"))
            << std::optional(LinkFault::controlCharacter);
        QTest::newRow("C1 in the DNS list")
            << dns(QStringLiteral("9.9.9.9, a\u0085b")) << std::optional(LinkFault::controlCharacter);
        QTest::newRow("carriage return inside the address")
            << confWith(QStringLiteral("10.8.0.2/32"), QStringLiteral("10.8.0.2/32\r, fd00::2"))
            << std::optional(LinkFault::controlCharacter);
        QTest::newRow("Windows line ends are no field's")
            << QString(goodConf).replace(QStringLiteral("\n"), QStringLiteral("\r\n")) << passes;
    }
    void configurationsChecked()
    {
        QFETCH(QString, conf);
        QFETCH(std::optional<LinkFault>, fault);
        QCOMPARE(verdict(WireGuardConf::read(conf).fault()), verdict(fault));
    }
};

QTEST_GUILESS_MAIN(LinksTest)
#include "links_test.moc"
