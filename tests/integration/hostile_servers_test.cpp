// The subscription client and the report sender against servers that misbehave:
// answers that drip, never end, run to 50 MB, or carry NUL bytes, broken UTF-8
// and 100 000 lines. Nothing waits past its limit, nothing grows without bound,
// and the event loop keeps turning while the bytes come in.
#include "local_http_server.h"
#include "services/dev_log_service.h"
#include "services/marzban_service.h"
#include "virtual_clock.h"

#include <QNetworkAccessManager>
#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

const QByteArray linkLine = "vless://u@h.example:443?security=tls#Amsterdam\n";

// A line of exactly `size` bytes, so a body's length is known to the byte.
QByteArray paddedLine(qsizetype size)
{
    const QByteArray head = "vless://u@h.example:443?security=tls#";
    return head + QByteArray(size - head.size() - 1, 'x') + '\n';
}

ScriptedResponse hostile(const QString &behaviour)
{
    const qint64 cap = MarzbanService::maxBodyBytes;
    if (behaviour == QLatin1String("50 MB announced"))
        return ScriptedResponse::repeated(QByteArray(1024 * 1024, 'a'), 50);
    if (behaviour == QLatin1String("endless"))
        return ScriptedResponse::repeated(linkLine, ScriptedResponse::endless);
    if (behaviour.startsWith(QLatin1String("at the cap")) ||
        behaviour.startsWith(QLatin1String("one byte over the cap"))) {
        QByteArray body = paddedLine(1024).repeated(cap / 1024);
        if (behaviour.startsWith(QLatin1String("one byte over")))
            body += 'x';
        ScriptedResponse response = ScriptedResponse::ok(body);
        response.announceLength = !behaviour.endsWith(QLatin1String("unannounced"));
        return response;
    }
    if (behaviour == QLatin1String("100 000 lines"))
        return ScriptedResponse::repeated(linkLine, 100'000);
    if (behaviour == QLatin1String("NUL bytes"))
        return ScriptedResponse::ok(QByteArray("\0\0\n", 3) + "vless://u@h.example:443?x#A%00B\n" +
                                    QByteArray("hysteria2://p@h:443#N\0me\n\0", 26));
    if (behaviour == QLatin1String("Base64 of broken UTF-8"))
        return ScriptedResponse::ok(QByteArray("\xff\xfe vless://u@h:443#A").toBase64());
    if (behaviour == QLatin1String("compressed past the limit")) {
        // 40 MB of one letter, deflated to a few tens of kilobytes: past Qt's ratio check.
        ScriptedResponse response = ScriptedResponse::ok(qCompress(QByteArray(40 * 1024 * 1024, 'a')).mid(4));
        response.headers.append(std::pair<QByteArray, QByteArray>("Content-Encoding", "deflate"));
        return response;
    }
    if (behaviour == QLatin1String("broken UTF-8, no charset"))
        return ScriptedResponse::ok("vless://u@h:443#\xff\xfe", "text/plain");
    if (behaviour == QLatin1String("silent"))
        return ScriptedResponse::neverAnswer();
    return ScriptedResponse::drip(linkLine, 1s); // "drip": one byte a second
}

// Counts turns of the event loop while it lives.
struct Heartbeat {
    QTimer timer;
    int beats = 0;
    Heartbeat()
    {
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] { ++beats; });
        timer.start(0);
    }
};

} // namespace

class HostileServersTest : public QObject {
    Q_OBJECT

    VirtualClock clock;
    std::unique_ptr<QNetworkAccessManager> network;

    MarzbanService subscriptionsAt(const LocalHttpServer &primary, const QString &fallback)
    {
        ServiceSettings settings;
        settings.primarySubscriptionBase = primary.url(QStringLiteral("/sub"));
        settings.fallbackSubscriptionBase = fallback;
        return MarzbanService(*network, clock, settings);
    }

private slots:
    void init() { network = std::make_unique<QNetworkAccessManager>(); }

    void subscriptionAnswers_data()
    {
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("links");
        QTest::addColumn<QString>("message"); // after "host:port", up to " @ "
        const QString tooLarge = QStringLiteral(" → 200 but body larger than 8388608 bytes");
        QTest::newRow("50 MB announced") << "50 MB announced"
                                         << "invalid" << 0 << tooLarge;
        QTest::newRow("endless") << "endless"
                                 << "invalid" << 0 << tooLarge;
        for (const char *announced : {"", ", unannounced"}) {
            const QString over = QStringLiteral("one byte over the cap") + QLatin1String(announced);
            const QString at = QStringLiteral("at the cap") + QLatin1String(announced);
            QTest::newRow(qPrintable(over)) << over << "invalid" << 0 << tooLarge;
            QTest::newRow(qPrintable(at)) << at << "active" << 8192 << "";
        }
        QTest::newRow("100 000 lines") << "100 000 lines"
                                       << "active" << 100'000 << "";
        QTest::newRow("NUL bytes") << "NUL bytes"
                                   << "active" << 2 << "";
        QTest::newRow("Base64 of broken UTF-8")
            << "Base64 of broken UTF-8"
            << "invalid" << 0 << " 200 body=28B decoded=28c lines=1 vless=0(skip=0) hy2=0 awg=0";
        QTest::newRow("broken UTF-8, no charset") << "broken UTF-8, no charset"
                                                  << "active" << 1 << "";
        QTest::newRow("compressed past the limit")
            << "compressed past the limit"
            << "invalid" << 0 << " → 200 but body unreadable: UnknownContentError: Decompression failed";
    }

    void subscriptionAnswers()
    {
        QFETCH(QString, behaviour);
        QFETCH(QString, status);
        QFETCH(int, links);
        QFETCH(QString, message);
        LocalHttpServer server;
        server.setResponse(hostile(behaviour));
        MarzbanService subscriptions = subscriptionsAt(server, LocalHttpServer::unreachableUrl());
        Heartbeat heartbeat;

        // The clock stands still: every answer here ends by its bytes, never by the time-out.
        const SubResult result = QCoro::waitFor(subscriptions.fetchLinks(QStringLiteral("KEY")));

        QCOMPARE(bareName(result.status), status);
        QCOMPARE(result.links.size(), links);
        const QString host = QStringLiteral("127.0.0.1:") + QString::number(server.port());
        QCOMPARE(result.message.value_or(host).section(QStringLiteral(" @ "), 0, 0), host + message);
        QVERIFY2(heartbeat.beats > 0, "the event loop stood still during the fetch");
    }

    void nulBytesStayInTheirNames()
    {
        LocalHttpServer server;
        server.setResponse(hostile(QStringLiteral("NUL bytes")));
        MarzbanService subscriptions = subscriptionsAt(server, LocalHttpServer::unreachableUrl());

        const SubResult result = QCoro::waitFor(subscriptions.fetchLinks(QStringLiteral("KEY")));

        QCOMPARE(result.links.at(0).remark, QStringLiteral("A") + QChar(0) + QStringLiteral("B"));
        QCOMPARE(result.links.at(1).remark, QStringLiteral("N") + QChar(0) + QStringLiteral("me"));
    }

    // Answers that never complete end on the clock, each exchange at its own limit and
    // not a moment later: the subscription client gives each of its two addresses 10 s
    // in turn, a report gets 15 s. A report's answer is never read past its head, so
    // one that runs on ends at once.
    void answersThatNeverComplete_data()
    {
        QTest::addColumn<QString>("client"); // "subscription" or "report"
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<int>("limitMs"); // 0: ends at once
        QTest::newRow("subscription, drip") << "subscription"
                                            << "drip" << 10'000;
        QTest::newRow("subscription, silent") << "subscription"
                                              << "silent" << 10'000;
        QTest::newRow("report, drip") << "report"
                                      << "drip" << 15'000;
        QTest::newRow("report, silent") << "report"
                                        << "silent" << 15'000;
        QTest::newRow("report, endless") << "report"
                                         << "endless" << 0;
        QTest::newRow("report, 50 MB announced") << "report"
                                                 << "50 MB announced" << 0;
    }

    void answersThatNeverComplete()
    {
        QFETCH(QString, client);
        QFETCH(QString, behaviour);
        QFETCH(int, limitMs);
        const std::chrono::milliseconds limit(limitMs);
        LocalHttpServer primary(LocalHttpServer::Transport::plain, &clock);
        LocalHttpServer fallback(LocalHttpServer::Transport::plain, &clock);
        primary.setResponse(hostile(behaviour));
        fallback.setResponse(hostile(behaviour));
        MarzbanService subscriptions = subscriptionsAt(primary, fallback.url(QStringLiteral("/sub")));
        DevLogService reports(*network, clock, primary.url(QStringLiteral("/devlog")));

        QList<LocalHttpServer *> asked{&primary};
        std::optional<QCoro::Task<SubResult>> fetch;
        if (client == QLatin1String("subscription")) {
            asked.append(&fallback);
            fetch = subscriptions.fetchLinks(QStringLiteral("KEY"));
        } else {
            reports.send({{QStringLiteral("state"), QStringLiteral("connected")}});
        }

        for (LocalHttpServer *server : asked) {
            QTRY_COMPARE(server->requests().size(), 1);
            if (limit.count() == 0) {
                QTRY_COMPARE(server->openConnections(), 0);
                continue;
            }
            clock.advance(limit - 1ms);
            QCOMPARE(server->openConnections(), 1);
            QCOMPARE(fallback.requests().size(), qsizetype(server == &fallback ? 1 : 0)); // asked in turn
            if (fetch)
                QVERIFY(!fetch->isReady());
            clock.advance(1ms);
            QTRY_COMPARE(server->openConnections(), 0);
        }
        if (!fetch)
            return;
        QTRY_VERIFY(fetch->isReady());
        const SubResult result = QCoro::waitFor(*fetch);
        QCOMPARE(result.status, SubStatus::networkError);
        QCOMPARE(*result.message, QStringLiteral("127.0.0.1:") + QString::number(fallback.port()) +
                                      QStringLiteral(" → TimeoutError: no complete answer within 10 s"));
    }

    // Qt reads an answer's head on its manager's thread, byte by byte: a 60 MB head line
    // holds that thread for many seconds. The primary still ends at its 10 s, and the
    // fallback answers at once instead of queueing behind it.
    void aHugeHeadHoldsNeitherTheTimeNorTheFallback()
    {
        LocalHttpServer primary(LocalHttpServer::Transport::plain, &clock);
        LocalHttpServer fallback(LocalHttpServer::Transport::plain, &clock);
        ScriptedResponse hugeHead = ScriptedResponse::ok(linkLine);
        hugeHead.headers.append(
            std::pair<QByteArray, QByteArray>("X-Filler", QByteArray(60 * 1024 * 1024, 'a')));
        primary.setResponse(hugeHead);
        fallback.setResponse(ScriptedResponse::ok(linkLine));
        MarzbanService subscriptions = subscriptionsAt(primary, fallback.url(QStringLiteral("/sub")));

        auto task = subscriptions.fetchLinks(QStringLiteral("KEY"));
        QTRY_COMPARE(primary.requests().size(), 1);
        QTest::qWait(200); // the head is on its way
        clock.advance(10s);
        QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 3000);

        const SubResult result = QCoro::waitFor(task);
        QCOMPARE(result.status, SubStatus::active);
        QCOMPARE(fallback.requests().size(), 1);
    }
};

QTEST_GUILESS_MAIN(HostileServersTest)
#include "hostile_servers_test.moc"
