// Sign-in links inside one client: the real subscription client against a local
// server, the session with the real key store in a temporary profile, the
// controller on virtual time with the scripted runner, a real page stack and
// banner host.
#include "controller_harness.h"
#include "controllers/account_session.h"
#include "controllers/deep_link_service.h"
#include "platform/data_protection.h"
#include "platform/link_receiver.h"
#include "services/access_key_store.h"
#include "services/marzban_service.h"
#include "support/local_http_server.h"
#include "support/text_codecs.h"
#include "widgets/banner_host.h"
#include "widgets/page_stack.h"
#include "widgets/palette.h"

#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

const QString amsterdam = QStringLiteral("vless://u@nl.example:443?security=tls#Amsterdam");
const QString frankfurt = QStringLiteral("vless://u@de.example:443?security=tls#Frankfurt");
const QString amsterdamSpeed = QStringLiteral("awg://Y29uZg==#Amsterdam");
const QString expiredText = QStringLiteral("Ключ истёк — получите новый в боте.");
const QString invalidText = QStringLiteral("Ключ не найден. Скопируйте его из бота и введите вручную.");
const QString unreachableText =
    QStringLiteral("Нет связи с сервером: ключ из ссылки не проверен. Откройте ссылку ещё раз позже.");
const QString none = QStringLiteral("<none>");

QString signInLink(const QString &key)
{
    return QStringLiteral("duvozedad://auth?token=") + text_codecs::percentEncodeComponent(key);
}

// Links as the test hands them in: a start link, and later ones on demand.
class ScriptedLinks : public LinkReceiver {
public:
    std::optional<QString> start;
    std::optional<QString> startLink() const override { return start; }
    void send(const QString &link) { receive(link); }
};

QWidget *page(const QString &name)
{
    auto *widget = new QWidget;
    widget->setObjectName(name);
    return widget;
}

// The parts of one window around the handler, wired the way the root wires them.
struct Fixture {
    ControllerHarness h;
    LocalHttpServer server;
    QNetworkAccessManager network;
    MarzbanService subscriptions;
    QTemporaryDir profile;
    QSettings preferences;
    AccessKeyStore *keyStore = nullptr; // the session's
    QStringList fetchedKeys;
    std::unique_ptr<AccountSession> session;
    QWidget window;
    PageStack *pages;
    BannerHost *banners;
    ScriptedLinks links;
    std::unique_ptr<DeepLinkService> service;

    // `serviceDown`: nothing listens at either subscription address.
    explicit Fixture(bool serviceDown = false)
        : subscriptions(network, h.clock,
                        {serviceDown ? LocalHttpServer::unreachableUrl(QStringLiteral("/sub"))
                                     : server.url(QStringLiteral("/sub")),
                         LocalHttpServer::unreachableUrl(QStringLiteral("/sub")),
                         {},
                         {}}),
          preferences(profile.filePath(QStringLiteral("preferences.ini")), QSettings::IniFormat),
          pages(new PageStack(h.clock, &window)),
          banners(new BannerHost(&window))
    {
        server.setResponse(
            ScriptedResponse::ok(QStringList{amsterdam, frankfurt, amsterdamSpeed}.join(u'\n').toUtf8()));
        window.resize(420, 780);
        pages->resize(window.size());
        pages->replaceAll(page(QStringLiteral("access key")));
        window.show();

        auto ownKeyStore = std::make_unique<AccessKeyStore>(preferences, DataProtection::forCurrentUser());
        keyStore = ownKeyStore.get();
        session =
            std::make_unique<AccountSession>(h.ctrl(), std::move(ownKeyStore), h.clock, [this](QString key) {
                fetchedKeys << key;
                return subscriptions.fetchLinks(key);
            });
        const auto showPage = [this] {
            pages->replaceAll(
                page(session->signedIn() ? QStringLiteral("main") : QStringLiteral("access key")));
        };
        QObject::connect(session.get(), &AccountSession::signedInChanged, pages, showPage);
        QObject::connect(session.get(), &AccountSession::keyReplaced, pages, showPage);

        DeepLinkServices services;
        services.session = session.get();
        services.receiver = &links;
        services.showBanner = [this](const QString &text) { banners->showBanner(text); };
        service = std::make_unique<DeepLinkService>(std::move(services));
    }

    void start() { TaskScope::launch(service->init()); }
    QString storedKey() { return keyStore->readAccessKey().value_or(none); }
    QStringList requestTargets() const
    {
        QStringList targets;
        for (const RecordedRequest &request : server.requests())
            targets << QString::fromUtf8(request.target);
        return targets;
    }
};

} // namespace

class DeepLinkServiceTest : public QObject {
    Q_OBJECT
    QTemporaryDir _data;

private slots:
    void initTestCase()
    {
        // The key store's per-user key lives in a temporary data directory.
        qputenv("XDG_DATA_HOME", _data.path().toUtf8());
    }

    void linkTable_data()
    {
        // `link` may name the local server as {server}. "fetched" is the key handed to
        // the subscription client, "" when the link was ignored before any request.
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("fetched");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("stored");
        QTest::newRow("empty token") << "duvozedad://auth?token="
                                     << ""
                                     << "" << none;
        QTest::newRow("blank token") << "duvozedad://auth?token=%20+%09"
                                     << ""
                                     << "" << none;
        QTest::newRow("no token") << "duvozedad://auth?key=K1"
                                  << ""
                                  << "" << none;
        QTest::newRow("host login") << "duvozedad://login?token=K1"
                                    << ""
                                    << "" << none;
        QTest::newRow("another scheme") << "lumivavpn://auth?token=K1"
                                        << ""
                                        << "" << none;
        QTest::newRow("broken escape") << "duvozedad://auth?token=%ZZK1"
                                       << ""
                                       << "" << none;
        QTest::newRow("foreign https address")
            << signInLink(QStringLiteral("https://proxy.example/api/K1")) << ""
            << "" << none;
        QTest::newRow("an address that would answer") << signInLink(QStringLiteral("{server}/steal/K1")) << ""
                                                      << "" << none;
        QTest::newRow("sub address reduces to its key")
            << signInLink(QStringLiteral("https://panel.example/sub/K1/")) << "https://panel.example/sub/K1/"
            << "/sub/K1"
            << "K1";
        QTest::newRow("percent-encoded key") << "duvozedad://auth?token=K%2F1%20%C3%A9"
                                             << "K/1 é"
                                             << "/sub/K%2F1%20%C3%A9"
                                             << "K/1 é";
        QTest::newRow("blanks kept for the fetch, trimmed for the store")
            << "duvozedad://auth?token=%20K1%20&from=bot"
            << " K1 "
            << "/sub/K1"
            << "K1";
    }

    void linkTable()
    {
        QFETCH(QString, link);
        QFETCH(QString, fetched);
        QFETCH(QString, request);
        QFETCH(QString, stored);
        Fixture f;
        f.start();
        f.links.send(link.replace(QStringLiteral("%7Bserver%7D"),
                                  text_codecs::percentEncodeComponent(f.server.url())));
        if (fetched.isEmpty()) {
            // Ignored links end before any wait: nothing can follow.
            QVERIFY(f.fetchedKeys.isEmpty());
            VirtualClock::settle();
            QCOMPARE(f.requestTargets(), QStringList());
            QCOMPARE(f.storedKey(), none);
            QCOMPARE(f.h.ctrl().token(), std::nullopt);
            QCOMPARE(f.pages->currentWidget()->objectName(), QStringLiteral("access key"));
            return;
        }
        QTRY_COMPARE(f.storedKey(), stored);
        QCOMPARE(f.fetchedKeys, QStringList{fetched});
        QCOMPARE(f.requestTargets(), QStringList{request});
        QCOMPARE(f.h.ctrl().token(), stored);
    }

    void unreachableServiceKeepsAStoredKey_data()
    {
        QTest::addColumn<QString>("storedBefore");
        QTest::addColumn<bool>("down"); // else the connection is dropped before an answer
        QTest::newRow("nothing stored yet: the key is taken") << none << false;
        QTest::newRow("a stored key stays") << "WORKING-KEY" << false;
        QTest::newRow("service down, a stored key stays") << "WORKING-KEY" << true;
    }

    void unreachableServiceKeepsAStoredKey()
    {
        QFETCH(QString, storedBefore);
        QFETCH(bool, down);
        Fixture f(down);
        f.server.setResponse(ScriptedResponse::dropConnection());
        if (storedBefore != none) {
            QVERIFY(f.keyStore->storeAccessKey(storedBefore));
            f.h.ctrl().initWithToken(storedBefore);
        }
        f.start();
        f.links.send(signInLink(QStringLiteral("UNCHECKED")));
        QTRY_COMPARE(f.fetchedKeys.size(), 1);
        QTRY_VERIFY(storedBefore == none ? f.storedKey() != none : !f.banners->text().isEmpty());
        f.h.clock.advance(1s);

        if (storedBefore == none) {
            QCOMPARE(f.storedKey(), QStringLiteral("UNCHECKED"));
            QCOMPARE(f.h.ctrl().token(), QStringLiteral("UNCHECKED"));
            QCOMPARE(f.pages->currentWidget()->objectName(), QStringLiteral("main"));
            return;
        }
        QCOMPARE(f.storedKey(), storedBefore);
        QCOMPARE(f.h.ctrl().token(), storedBefore);
        QCOMPARE(f.pages->currentWidget()->objectName(), QStringLiteral("access key"));
        QCOMPARE(f.h.ctrl().status(), VpnStatus::disconnected);
        QVERIFY(f.h.runner->calls.isEmpty());
        QCOMPARE(f.banners->text(), unreachableText);
    }

    void rejectedKeysShowBannersNewestOnly()
    {
        Fixture f;
        f.server.enqueue(ScriptedResponse::withStatus(403));
        f.server.enqueue(ScriptedResponse::withStatus(404));
        f.start();

        f.links.send(signInLink(QStringLiteral("OLD")));
        QTRY_COMPARE(f.banners->text(), expiredText);
        f.links.send(signInLink(QStringLiteral("WRONG")));
        QTRY_COMPARE(f.banners->text(), invalidText);

        QCOMPARE(f.storedKey(), none);
        QCOMPARE(f.h.ctrl().token(), std::nullopt);
        QCOMPARE(f.pages->currentWidget()->objectName(), QStringLiteral("access key"));
        const QImage look = f.banners->grab().toImage();
        QCOMPARE(look.pixelColor(4, look.height() / 2), palette::errorRed);
        QCOMPARE(f.banners->geometry().bottom(), f.window.height() - 1 - 16);

        f.h.clock.advance(60s); // no timer takes it away
        QCOMPARE(f.banners->text(), invalidText);
        f.banners->findChild<QPushButton *>()->click();
        QCOMPARE(f.banners->text(), QString());
    }

    void signInFromTheAccessKeyPage()
    {
        Fixture f;
        f.start();
        f.links.send(signInLink(QStringLiteral("K1")));
        QTRY_COMPARE(f.storedKey(), QStringLiteral("K1"));

        QCOMPARE(f.pages->count(), 1);
        QCOMPARE(f.pages->currentWidget()->objectName(), QStringLiteral("main"));
        QCOMPARE(f.h.ctrl().token(), QStringLiteral("K1"));
        QCOMPARE(f.h.ctrl().vlessLink(), amsterdam);
        QCOMPARE(f.h.fetchedKeys, QStringList()); // the links came with the sign-in

        f.h.clock.advance(559ms);
        QCOMPARE(f.h.ctrl().status(), VpnStatus::disconnected);
        f.h.clock.advance(1ms);
        QCOMPARE(f.h.ctrl().status(), VpnStatus::connecting);
    }

    void signInWhileConnectedKeepsTheTunnel()
    {
        Fixture f;
        const QString old = QStringLiteral("vless://u@old.example:443?security=tls#Old");
        f.h.ctrl().initWithToken(QStringLiteral("OLD"), old, {}, {}, QList<ParsedLink>{{"Old", old}});
        f.h.send(QStringLiteral("connected"));
        f.pages->replaceAll(page(QStringLiteral("main")));
        QPointer<QWidget> oldMain = f.pages->currentWidget();
        f.start();

        f.links.send(signInLink(QStringLiteral("K2")));
        QTRY_COMPARE(f.storedKey(), QStringLiteral("K2"));
        QCOMPARE(f.h.ctrl().token(), QStringLiteral("K2"));
        QCOMPARE(f.h.ctrl().vlessLink(), amsterdam);
        QCOMPARE(f.pages->count(), 1);
        QCOMPARE(f.pages->currentWidget()->objectName(), QStringLiteral("main"));
        QTRY_VERIFY(oldMain.isNull());

        f.h.clock.advance(2s);
        QCOMPARE(f.h.ctrl().status(), VpnStatus::connected);
        QCOMPARE(f.h.runner->calls, QStringList());
    }

    void startLinkCompletesBeforeLaterLinks()
    {
        Fixture f;
        f.links.start = signInLink(QStringLiteral("K1"));
        f.start();
        f.links.send(signInLink(QStringLiteral("K2"))); // arrives while K1 is handled
        QTRY_COMPARE(f.storedKey(), QStringLiteral("K1"));
        QCOMPARE(f.fetchedKeys, QStringList{QStringLiteral("K1")});

        f.h.clock.advance(560ms);
        QCOMPARE(f.h.ctrl().status(), VpnStatus::connecting);
        QTRY_COMPARE(f.storedKey(), QStringLiteral("K2"));
        QCOMPARE(f.fetchedKeys, (QStringList{QStringLiteral("K1"), QStringLiteral("K2")}));

        f.service.reset();
        f.links.send(signInLink(QStringLiteral("K3")));
        VirtualClock::settle();
        QCOMPARE(f.fetchedKeys.size(), 2);
    }
};

QTEST_MAIN(DeepLinkServiceTest)
#include "deep_link_service_test.moc"
