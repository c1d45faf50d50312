#include "screen_harness.h"

#include "app/session_pages.h"
#include "screens/accessibility_factories.h"
#include "screens/glass_icon_button.h"

#include <QTest>
#include <QVBoxLayout>

std::optional<QByteArray> TestProtection::protect(const QByteArray &plain)
{
    if (failing)
        return std::nullopt;
    return QByteArrayLiteral("sealed:") + plain;
}

std::optional<QByteArray> TestProtection::unprotect(const QByteArray &sealed)
{
    if (!sealed.startsWith("sealed:"))
        return std::nullopt;
    return sealed.mid(7);
}

bool RecordingLinkOpener::open(const QUrl &url)
{
    opened << url;
    return true;
}

ScreenHarness::ScreenHarness(QSize windowSize, const std::function<void(ScreenHarness &)> &beforeSession)
{
    installAccessibilityFactories();
    subscriptions = std::make_unique<MarzbanService>(network, core.clock, settings());
    preferences =
        std::make_unique<QSettings>(directory.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    auto ownProtection = std::make_unique<TestProtection>();
    protection = ownProtection.get();
    auto ownKeyStore = std::make_unique<AccessKeyStore>(*preferences, std::move(ownProtection));
    keyStore = ownKeyStore.get();
    if (beforeSession)
        beforeSession(*this);
    session =
        std::make_unique<AccountSession>(core.ctrl(), std::move(ownKeyStore), core.clock,
                                         [this](QString key) { return subscriptions->fetchLinks(key); });

    window.resize(windowSize);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    pages = new PageStack(core.clock, &window);
    layout->addWidget(pages);
    context =
        std::make_unique<AppContext>(AppContext{core.ctrl(), core.model(), *session, core.clock, core.haptics,
                                                linkOpener, *pages, clipboard, settings()});
    session_pages::follow(*context);
}

ScreenHarness::~ScreenHarness()
{
    // Pages watch the controller: they go first.
    delete pages;
}

ServiceSettings ScreenHarness::settings() const
{
    ServiceSettings values = ServiceSettings::compiledIn();
    values.primarySubscriptionBase = server.url(QStringLiteral("/sub"));
    values.fallbackSubscriptionBase = LocalHttpServer::unreachableUrl(QStringLiteral("/sub"));
    values.botUrl = QStringLiteral("https://t.me/lumiva_test_bot");
    return values;
}

void ScreenHarness::show()
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

void ScreenHarness::_activate()
{
    show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        qWarning("the window never became active");
    settle();
}

void ScreenHarness::settle(std::chrono::milliseconds time)
{
    core.clock.advance(time);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    VirtualClock::settle();
}

void tap(QWidget *widget, std::optional<QPoint> position)
{
    const QPoint at = position.value_or(widget->rect().center());
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
}

GlassIconButton *iconButton(const QWidget &within, Icon icon)
{
    for (GlassIconButton *button : within.findChildren<GlassIconButton *>()) {
        if (button->icon() == icon)
            return button;
    }
    return nullptr;
}
