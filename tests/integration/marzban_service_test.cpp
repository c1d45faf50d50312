// The subscription client against a real local HTTP(S) server.
#include "services/marzban_service.h"
#include "support/local_http_server.h"
#include "support/virtual_clock.h"

#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Checks how MarzbanService reduces a typed key, which address it asks, and what it makes of the
// answer. The fetch cases script a LocalHttpServer, build the service on the current network
// manager, block on fetchLinks and then compare the SubResult and the requests the server
// recorded. Most cases are tables whose expectations are plain text, so small helpers turn results
// into strings and placeholders are swapped for ports known at run time. The answer has to be
// scripted before the fetch, and the manager has to exist before the service is built.
const QString v8443 = QStringLiteral("vless://u@a.example:8443?security=reality#Amsterdam%20(Bunker)");
const QString v443Query = QStringLiteral("vless://u@b.example:443?security=tls#Frankfurt");
// Port 443 is followed by a slash here and by a question mark in the link above; both forms must
// be recognised as 443.
const QString v443Path = QStringLiteral("vless://u@c.example:443/?type=ws#Stockholm");
const QString hy2 = QStringLiteral("hysteria2://p@d.example:443?sni=d#Hy+Fast");
const QString awg = QStringLiteral("awg://Y29uZg==#amsterdam%20(speed)");
// A loopback host marks a link that must be left out of the result.
const QString localVless = QStringLiteral("vless://u@127.0.0.1:2053?type=tcp#Local");

// Nothing follows the last item, so byte and line counts in the expected messages need no
// allowance for a final separator.
QByteArray lines(const QStringList &items, const char *separator = "\n")
{
    return items.join(QLatin1String(separator)).toUtf8();
}

// Keeps the order of the links, so comparing the list checks order and number as well as the
// names.
QStringList remarksOf(const SubResult &result)
{
    QStringList remarks;
    for (const ParsedLink &link : result.links)
        remarks.append(link.remark);
    return remarks;
}

// Keeps a missing link apart from one that is present but empty, which a plain value_or with an
// empty string would blur.
QString orNone(const std::optional<QString> &text) { return text.value_or(QStringLiteral("<none>")); }

// "127.0.0.1:PORT", as the diagnostic messages name an address.
QString endpointOf(const QString &url)
{
    return QStringLiteral("127.0.0.1:") + QString::number(QUrl(url).port());
}

// Turns a behaviour word from a table into an answer. "unreachable" is no answer at all and is
// dealt with by the caller before it gets here.
ScriptedResponse scripted(const QString &behaviour)
{
    if (behaviour == QLatin1String("links"))
        return ScriptedResponse::ok(lines({v8443, hy2}));
    if (behaviour == QLatin1String("empty"))
        return ScriptedResponse::ok({});
    if (behaviour == QLatin1String("drop"))
        return ScriptedResponse::dropConnection();
    // Whatever is left is read as a status number; toInt gives 0 for a word, so a new behaviour
    // word needs its own branch above. The body is there to show that an error's text does not
    // reach the result.
    return ScriptedResponse::withStatus(behaviour.toInt(), "ignored body");
}

} // namespace

class MarzbanServiceTest : public QObject {
    Q_OBJECT

    VirtualClock clock;
    // Held by pointer so that it can be replaced, before a case by init and in the middle of one
    // by tlsIsVerified.
    std::unique_ptr<QNetworkAccessManager> network;

    // A network manager cannot be copied, so the service works on the one current at this moment.
    // Build it after replacing the manager, and do not use it past the next replacement.
    MarzbanService service(const QString &primary, const QString &fallback)
    {
        ServiceSettings settings;
        settings.primarySubscriptionBase = primary;
        settings.fallbackSubscriptionBase = fallback;
        return MarzbanService(*network, clock, settings);
    }

    // A server standing for the primary address and an unreachable fallback.
    SubResult fetchFromOne(LocalHttpServer &server, const QString &key = QStringLiteral("KEY"))
    {
        // With nothing listening at the fallback, an active result can only have come from the
        // given server.
        MarzbanService subscriptions = service(server.url(QStringLiteral("/sub")),
                                               LocalHttpServer::unreachableUrl(QStringLiteral("/sub")));
        return QCoro::waitFor(subscriptions.fetchLinks(key));
    }

private slots:
    // Qt Test calls this before each row of a table too, not just once per test function.
    void init()
    {
        // A fresh manager per case, so no connection or TLS state carries over.
        network = std::make_unique<QNetworkAccessManager>();
    }

    void normalizeToken_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blanks around a key") << " \t KEY-123 \n"
                                             << "KEY-123";
        // The final slash leaves an empty segment, which must not be taken for the key.
        QTest::newRow("sub address with a final slash") << "https://panel.example/sub/KEY-123/"
                                                        << "KEY-123";
        QTest::newRow("two segments after sub") << "https://panel.example/sub/first/second"
                                                << "second";
        // Escapes are decoded in the key that is taken out: %2B becomes a plus and %20 a space.
        QTest::newRow("segments percent-decoded") << "https://panel.example:8443/sub/K%2BE%20Y"
                                                  << "K+E Y";
        // Nothing follows sub, so there is no key to take out and the address stays as it is.
        QTest::newRow("bare sub") << "https://panel.example/sub/"
                                  << "https://panel.example/sub/";
        // The last segment is the word sub itself, which does not count as a key either.
        QTest::newRow("sub then sub") << "https://panel.example/sub/sub"
                                      << "https://panel.example/sub/sub";
        // An address without a key after sub is kept but reduced; 443 goes because it is the
        // default for https.
        QTest::newRow("query, fragment, user and default port dropped")
            << "https://user:pw@panel.example:443/path/x?token=1#frag"
            << "https://panel.example/path/x";
        QTest::newRow("http default port dropped") << "http://panel.example:80/x"
                                                   << "http://panel.example/x";
        QTest::newRow("other port kept") << "http://panel.example:8080/x?y=1"
                                         << "http://panel.example:8080/x";
        // The scheme is matched by case, so this text counts as a key and is not touched, not even
        // its path.
        QTest::newRow("upper-case scheme is a key") << "HTTPS://panel.example/sub/KEY"
                                                    << "HTTPS://panel.example/sub/KEY";
        // 99999 is above 65535, the highest port, so QUrl rejects the address; the blanks around
        // it are still trimmed.
        QTest::newRow("unparsable URL unchanged") << " https://panel.example:99999/x "
                                                  << "https://panel.example:99999/x";
    }

    void normalizeToken()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(MarzbanService::normalizeToken(text), expected);
    }

    void outcomeByAddress_data()
    {
        // Behaviours: an HTTP status, "links" (200 with links), "empty" (200, no body),
        // "drop" (connection closed unanswered) or "unreachable" (nothing listens).
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("message"); // {primary}/{fallback}: the address; "" for none
        // Compared only where the fallback is a real server, since an unreachable one cannot
        // record a request.
        QTest::addColumn<bool>("fallbackAsked");
        // The fallback has good links, so asking it would turn the status to active; 403 must end
        // the search at once.
        QTest::newRow("403 is expired, fallback not asked") << "403"
                                                            << "links"
                                                            << "expired"
                                                            << "" << false;
        QTest::newRow("primary unreachable, fallback answers") << "unreachable"
                                                               << "links"
                                                               << "active"
                                                               << "" << true;
        // The fallback is tried last, yet the primary's 500 is what gets reported: a server that
        // answered says more than one that could not be reached.
        QTest::newRow("an answer beats unreachable") << "500"
                                                     << "unreachable"
                                                     << "invalid"
                                                     << "{primary} → HTTP 500" << true;
        // A 502 counts as not reached, so the status is networkError and not invalid, as it would
        // be for a 500.
        QTest::newRow("a gateway without its service is unreachable") << "unreachable"
                                                                      << "502"
                                                                      << "networkError"
                                                                      << "{fallback} → HTTP 502" << true;
        // Both addresses answered without links, so neither outranks the other and the later one
        // is reported.
        QTest::newRow("the last answer wins") << "empty"
                                              << "404"
                                              << "invalid"
                                              << "{fallback} → HTTP 404" << true;
        // A 200 without a body does not end the search: the fallback is still asked, and the empty
        // answer is reported when that fails.
        QTest::newRow("empty body") << "empty"
                                    << "unreachable"
                                    << "invalid"
                                    << "{primary} → 200 but empty body" << true;
        QTest::newRow("both unreachable")
            << "unreachable"
            << "unreachable"
            << "networkError"
            << "{fallback} → ConnectionRefusedError: Connection refused" << true;
        // Here the connection is made and then closed without an answer, which ranks the same as a
        // refused one.
        QTest::newRow("both drop the connection")
            << "drop"
            << "drop"
            << "networkError"
            << "{fallback} → RemoteHostClosedError: Connection closed" << true;
    }

    void outcomeByAddress()
    {
        QFETCH(QString, primary);
        QFETCH(QString, fallback);
        QFETCH(QString, status);
        QFETCH(QString, message);
        QFETCH(bool, fallbackAsked);

        LocalHttpServer primaryServer;
        LocalHttpServer fallbackServer;
        // An unreachable address returns before any scripting; the server made for that side then
        // stays idle, because the service is not pointed at it.
        auto addressOf = [](LocalHttpServer &server, const QString &behaviour) {
            if (behaviour == QLatin1String("unreachable"))
                return LocalHttpServer::unreachableUrl(QStringLiteral("/sub"));
            server.setResponse(scripted(behaviour));
            return server.url(QStringLiteral("/sub"));
        };
        const QString primaryUrl = addressOf(primaryServer, primary);
        const QString fallbackUrl = addressOf(fallbackServer, fallback);
        MarzbanService subscriptions = service(primaryUrl, fallbackUrl);

        const SubResult result = QCoro::waitFor(subscriptions.fetchLinks(QStringLiteral("KEY")));

        QCOMPARE(bareName(result.status), status);
        // The ports are known only now that the servers run, so the rows carry placeholders.
        message.replace(QLatin1String("{primary}"), endpointOf(primaryUrl));
        message.replace(QLatin1String("{fallback}"), endpointOf(fallbackUrl));
        // A missing message and an empty one both compare as an empty string, which is how a row
        // says there is none.
        QCOMPARE(result.message.value_or(QString()), message);
        // In the row with 500 and an unreachable fallback the flag is true, while the idle
        // fallbackServer has no requests, so comparing there would fail wrongly.
        if (fallback != QLatin1String("unreachable"))
            QCOMPARE(!fallbackServer.requests().isEmpty(), fallbackAsked);
        if (result.status == SubStatus::active) {
            QCOMPARE(orNone(result.vlessLink), v8443);
            QCOMPARE(remarksOf(result), QStringList({"Amsterdam (Bunker)", "Hy+Fast"}));
            QCOMPARE(result.links[0].link, v8443);
            QCOMPARE(result.links[1].link, hy2);
        } else {
            // A failure must leave both the list and the three single links empty, so that a
            // caller cannot pick up half a result.
            QVERIFY(result.links.isEmpty());
            QVERIFY(!result.vlessLink && !result.awgLink && !result.hysteriaLink);
        }
    }

    void requestTarget_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("target");
        // The slash becomes %2F, which keeps the key a single path segment, and the Cyrillic
        // letter becomes its two UTF-8 bytes, %D0%B4. The marks at the end go out unescaped.
        QTest::newRow("key percent-encoded per UTF-8 byte") << "a b+c/д~'()*!._-"
                                                            << "/sub/a%20b%2Bc%2F%D0%B4~'()*!._-";
        QTest::newRow("upper-case scheme sent as a key") << "HTTPS://x.example/sub/K"
                                                         << "/sub/HTTPS%3A%2F%2Fx.example%2Fsub%2FK";
        // The key is taken out of the address and the foreign host dropped, so the request arrives
        // at the configured server.
        QTest::newRow("a sub address on another host goes to ours") << "https://elsewhere.example/sub/KEY9"
                                                                    << "/sub/KEY9";
        // With no sub segment to take a key from, the address itself is fetched, without its query
        // and fragment.
        QTest::newRow("another address is asked itself, reduced") << "{server}/custom/path?token=1#frag"
                                                                  << "/custom/path";
    }

    void requestTarget()
    {
        QFETCH(QString, key);
        QFETCH(QString, target);
        LocalHttpServer server;
        server.setResponse(scripted(QStringLiteral("links")));
        key.replace(QLatin1String("{server}"), server.url());

        const SubResult result = fetchFromOne(server, key);

        QCOMPARE(result.status, SubStatus::active);
        // One request exactly: once the first address has given links, nothing is asked again.
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest &request = server.requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(QString::fromLatin1(request.target), target);
        QVERIFY(request.body.isEmpty());
    }

    void unparsableUrlKeyIsAFailureResult()
    {
        LocalHttpServer server;
        const SubResult result = fetchFromOne(server, QStringLiteral("https://127.0.0.1:99999/sub-secret"));
        QCOMPARE(result.status, SubStatus::invalid);
        // The whole text is compared, which also shows that the typed address, and any key in it,
        // is not repeated in the message.
        QCOMPARE(*result.message, QStringLiteral("UrlParseError: Invalid port or port number out of range"));
        QVERIFY(server.requests().isEmpty());
    }

    void bodies_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("vless");
        QTest::addColumn<QString>("awg");
        QTest::addColumn<QString>("hysteria");
        QTest::addColumn<QStringList>("remarks");
        QTest::addColumn<QString>("message"); // {host}: the address; compared up to " @ "
        const QString none = QStringLiteral("<none>");
        const QByteArray text = "text/plain; charset=utf-8";

        // The links must come out without a carriage return at their ends, so the split has to
        // cope with both line endings.
        QTest::newRow("base64 with CRLF lines")
            << text << lines({v8443, hy2, awg}, "\r\n").toBase64() << "active" << v8443 << awg << hy2
            << QStringList{"Amsterdam (Bunker)", "Hy+Fast", "amsterdam (speed)"} << "";
        // This 40-byte link is made so that its encoding holds both an underscore and a hyphen,
        // the two signs in which the URL-safe alphabet differs from the standard one. 40 bytes
        // also leave two padding signs, sent here as %3D.
        const QString question = QStringLiteral("hysteria2://p@j.example:443?sni=j#???~~~");
        QTest::newRow("url-safe base64 with %3D padding")
            << text << question.toUtf8().toBase64(QByteArray::Base64UrlEncoding).replace("=", "%3D")
            << "active" << none << none << question << QStringList{"???~~~"} << "";
        // The 104 bytes of the two links encode to 140 characters. Cut at 40 and with a newline
        // after each piece, they make a body of 144 bytes.
        const QByteArray wrapped = lines({v8443, hy2}).toBase64();
        QByteArray wrappedBody;
        for (qsizetype i = 0; i < wrapped.size(); i += 40)
            wrappedBody += wrapped.mid(i, 40) + "\n";
        // Rounds up, so the last short piece counts as a line: 179 / 40 gives 4. In the message
        // the decoded length is one less than the body, 143, because the final newline is trimmed.
        const qsizetype wrappedLines = (wrapped.size() + 39) / 40;
        QTest::newRow("base64 wrapped over lines is not decoded")
            << text << wrappedBody << "invalid" << none << none << none << QStringList{}
            << QStringLiteral("{host} 200 body=%1B decoded=%2c lines=%3 vless=0(skip=0) hy2=0 awg=0")
                   .arg(wrappedBody.size())
                   .arg(wrappedBody.size() - 1)
                   .arg(wrappedLines);
        // The choice of port affects the single VLESS link alone; the list keeps both links in the
        // order they came.
        QTest::newRow("443 beats an earlier other port")
            << text << lines({v8443, v443Query}) << "active" << v443Query << none << none
            << QStringList{"Amsterdam (Bunker)", "Frankfurt"} << "";
        QTest::newRow("a later 443 never replaces an earlier 443")
            << text << lines({v443Path, v443Query}) << "active" << v443Path << none << none
            << QStringList{"Stockholm", "Frankfurt"} << "";
        // The loopback link vanishes from the list as well as from the choice.
        QTest::newRow("local VLESS dropped") << text << lines({localVless, v8443}) << "active" << v8443
                                             << none << none << QStringList{"Amsterdam (Bunker)"} << "";
        // The link is counted as VLESS and as skipped, which leaves nothing to use. The body is
        // plain ASCII without blanks around it, so one arg fills both %1 places, bytes and
        // characters alike.
        QTest::newRow("only a local VLESS")
            << text << localVless.toUtf8() << "invalid" << none << none << none << QStringList{}
            << QStringLiteral("{host} 200 body=%1B decoded=%1c lines=1 vless=1(skip=1) hy2=0 awg=0")
                   .arg(localVless.size());
        // Ends in an empty name, so it gets no entry in the list, but as the first link on 443 it
        // is still the one chosen.
        const QString hashLast = QStringLiteral("vless://u@h.example:443?x#");
        // A plus stays a plus. Escapes that cannot be decoded, %zz and the lone byte %FF, stay as
        // written. Links without a name, schemes other than the three known ones and a bare
        // fragment add no entry.
        QTest::newRow("display names")
            << text
            << lines({hashLast, "vless://u@i.example:443?x", "vless://u@e.example:443?x#Zurich%20Pro",
                      "vless://u@f.example:443?x#A+B", "vless://u@g.example:443?x#100%zz",
                      "hysteria2://p@j.example:443#%D0%9C%D0%BE%D1%81%D0%BA%D0%B2%D0%B0", "awg://conf#%FF",
                      "trojan://p@k.example:443#Ignored", "#only"})
            << "active" << hashLast << "awg://conf#%FF"
            << "hysteria2://p@j.example:443#%D0%9C%D0%BE%D1%81%D0%BA%D0%B2%D0%B0"
            << QStringList{"Zurich Pro", "A+B", "100%zz", "Москва", "%FF"} << "";
        // The status follows the links found, not the names: a link without a name makes an active
        // result with an empty list.
        QTest::newRow("only Hysteria2")
            << text << QByteArray("hysteria2://p@j.example:443?sni=j") << "active" << none << none
            << "hysteria2://p@j.example:443?sni=j" << QStringList{} << "";
        // Six bytes arrive, and trimming leaves no characters and no lines. Unlike a body of no
        // bytes, this gets the message with the counts.
        QTest::newRow("white space only")
            << text << QByteArray("  \r\n\t ") << "invalid" << none << none << none << QStringList{}
            << "{host} 200 body=6B decoded=0c lines=0 vless=0(skip=0) hy2=0 awg=0";

        const QString cyrillic = QStringLiteral("vless://u@k.example:443?x#Амстердам");
        const QString latin = QStringLiteral("vless://u@k.example:443?x#Zürich");
        QTest::newRow("utf-8 charset") << text << cyrillic.toUtf8() << "active" << cyrillic << none << none
                                       << QStringList{"Амстердам"} << "";
        QTest::newRow("quoted upper-case charset")
            << QByteArray("text/plain; charset=\"UTF-8\"") << cyrillic.toUtf8() << "active" << cyrillic
            << none << none << QStringList{"Амстердам"} << "";
        QTest::newRow("json without charset is utf-8")
            << QByteArray("application/json") << cyrillic.toUtf8() << "active" << cyrillic << none << none
            << QStringList{"Амстердам"} << "";
        // The u with its two dots is the single byte fc here, which is not valid UTF-8, so the row
        // passes only if the fallback charset is used.
        QTest::newRow("no charset is ISO-8859-1") << QByteArray("text/plain") << latin.toLatin1() << "active"
                                                  << latin << none << none << QStringList{"Zürich"} << "";
        // The bytes ff and fe do not occur in UTF-8, and the body is refused whole, though the
        // link before them is readable.
        QTest::newRow("bytes not valid in utf-8")
            << text << QByteArray("vless://u@k.example:443?x#\xff\xfe") << "invalid" << none << none << none
            << QStringList{} << "{host} 200 parse-error CharsetDecodeError: body is not valid utf-8";
        // The offset counts bytes and indexOf counts characters; they agree because ISO-8859-1
        // uses one byte for each. Here it is 27, just after the Z.
        QTest::newRow("bytes not valid in us-ascii")
            << QByteArray("text/plain; charset=us-ascii") << latin.toLatin1() << "invalid" << none << none
            << none << QStringList{}
            << QStringLiteral("{host} 200 parse-error CharsetDecodeError: body is not valid us-ascii: "
                              "byte fc at offset %1")
                   .arg(latin.indexOf(QChar(0xfc)));
        // The body is good UTF-8, but a charset that is not supported is refused by name and no
        // other is tried.
        QTest::newRow("unknown charset")
            << QByteArray("text/plain; charset=windows-1251") << cyrillic.toUtf8() << "invalid" << none
            << none << none << QStringList{}
            << "{host} 200 parse-error UnsupportedCharsetError: unsupported charset \"windows-1251\"";
    }

    void bodies()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, status);
        QFETCH(QString, vless);
        QFETCH(QString, awg);
        QFETCH(QString, hysteria);
        QFETCH(QStringList, remarks);
        QFETCH(QString, message);
        LocalHttpServer server;
        server.setResponse(ScriptedResponse::ok(body, contentType));

        const SubResult result = fetchFromOne(server);

        QCOMPARE(bareName(result.status), status);
        QCOMPARE(orNone(result.vlessLink), vless);
        QCOMPARE(orNone(result.awgLink), awg);
        QCOMPARE(orNone(result.hysteriaLink), hysteria);
        QCOMPARE(remarksOf(result), remarks);
        message.replace(QLatin1String("{host}"), endpointOf(server.url()));
        // Cuts off what follows the first " @ " before comparing, so the rows do not have to spell
        // out that part.
        QCOMPARE(result.message.value_or(QString()).section(QStringLiteral(" @ "), 0, 0), message);
    }

    // Fetches twice from one server with a certificate of the test's own authority: first with the
    // system's trust, which must refuse it, then with that authority trusted.
    void tlsIsVerified()
    {
        LocalHttpServer server(LocalHttpServer::Transport::tls);
        server.setResponse(scripted(QStringLiteral("links")));

        // The path is not below /sub/, so the address is kept whole and asked itself.
        const QString address = server.url(QStringLiteral("/subscription"));
        const SubResult untrusted = fetchFromOne(server, address);
        QCOMPARE(untrusted.status, SubStatus::networkError);
        QVERIFY2(untrusted.message->startsWith(endpointOf(address) +
                                               QStringLiteral(" → SslHandshakeFailedError: ")),
                 qPrintable(*untrusted.message));
        // The handshake failed before any HTTP was sent, so the server has not seen the path.
        QVERIFY(server.requests().isEmpty());

        // The default configuration belongs to the whole process. It is put back before the checks
        // below, because a failing QCOMPARE returns at once and would leave later cases trusting
        // the test authority.
        const QSslConfiguration systemDefault = QSslConfiguration::defaultConfiguration();
        QSslConfiguration::setDefaultConfiguration(LocalHttpServer::configurationTrustingTestCa());
        // A new manager, so that nothing is left over from the refused connection.
        network = std::make_unique<QNetworkAccessManager>();
        const SubResult trusted = fetchFromOne(server, address);
        QSslConfiguration::setDefaultConfiguration(systemDefault);

        QCOMPARE(trusted.status, SubStatus::active);
        QCOMPARE(orNone(trusted.vlessLink), v8443);
        // The count covers both fetches, so the single request is the trusted one.
        QCOMPARE(server.requests().size(), 1);
    }
};

// No widgets are used, so a QCoreApplication is enough for the event loop that the network and the
// blocking waits need.
QTEST_GUILESS_MAIN(MarzbanServiceTest)
#include "marzban_service_test.moc"
