// The one reading of every link: schemes and families, display names, WireGuard payloads
// and configurations, and URI-form links.
#include "links/link_scheme.h"
#include "links/proxy_link.h"
#include "links/wireguard_conf.h"

#include <QTest>

Q_DECLARE_METATYPE(std::optional<LinkFamily>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
QString payload(const QString &conf, bool padded)
{
    QByteArray::Base64Options options = QByteArray::Base64UrlEncoding;
    if (!padded)
        options |= QByteArray::OmitTrailingEquals;
    return QString::fromLatin1(conf.toUtf8().toBase64(options));
}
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
        QCOMPARE(conf.mtu, std::optional(1420)); // a line that is no number changes nothing
        QCOMPARE(conf.publicKey, QString());     // a header with blanks inside opens no section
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
};

QTEST_GUILESS_MAIN(LinksTest)
#include "links_test.moc"
