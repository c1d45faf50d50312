// The window from the keyboard alone. Every key goes where the window sends it,
// to its focus widget, as it does for a user without a mouse: sign in with a typed
// key and Enter, Tab round each screen, Space on the orb, the list of locations
// with the arrows, Esc out of the list, the log and the banners, the key field
// again after a failed sign-in, the sign-out question answered from the keys, and the
// focus mark that shows for keys only.
#include "screen_harness.h"

#include "controllers/vpn_controller.h"
#include "screens/access_key_field.h"
#include "screens/auth_screen.h"
#include "screens/engine_toggle.h"
#include "screens/expired_banner.h"
#include "screens/glass_icon_button.h"
#include "screens/glass_text_button.h"
#include "screens/log_dialog.h"
#include "screens/main_screen.h"
#include "screens/server_list.h"
#include "screens/server_pill.h"
#include "screens/server_selection_screen.h"
#include "screens/sign_in_button.h"
#include "screens/sign_out_question.h"
#include "widgets/banner_host.h"
#include "widgets/brand_logo.h"
#include "widgets/connection_orb.h"
#include "widgets/modal_layer.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace std::chrono_literals;

namespace {
const QByteArray subscription = "vless://id@203.0.113.7:443?security=tls#Amsterdam\n"
                                "awg://AAAA#Amsterdam\n";

// A shown, active window whose keys are given one at a time.
struct Keyboard {
    ScreenHarness h;

    template <typename Page>
    Page *open()
    {
        return h.openActive<Page>();
    }

    QWidget *focus() const { return QApplication::focusWidget(); }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = focus();
        QVERIFY2(target && target->window() == &h.window, "no focus in the window");
        QTest::keyClick(target, key, modifiers);
        VirtualClock::settle();
    }

    void type(const QString &text)
    {
        QTest::keyClicks(focus(), text);
        VirtualClock::settle();
    }

    // Tabs until the focus is on `widget`, at most `limit` presses; how many it took.
    int tabTo(const QWidget *widget, int limit = 12)
    {
        for (int presses = 1; presses <= limit; ++presses) {
            press(Qt::Key_Tab);
            if (focus() == widget)
                return presses;
        }
        return -1;
    }

    template <typename Part>
    Part *find() const
    {
        return h.window.findChild<Part *>();
    }

    GlassIconButton *button(Icon icon) const { return iconButton(h.window, icon); }

    // The list of locations opened from the main screen, once it has come in.
    ServerList *openListByKeyboard()
    {
        const int presses = tabTo(find<ServerPill>());
        if (presses < 0)
            return nullptr;
        press(Qt::Key_Return);
        h.settle(500ms);
        return find<ServerList>();
    }

    void useCatalogue(int entries)
    {
        QList<ParsedLink> links;
        for (int i = 0; i < entries; ++i)
            links.append(
                {QStringLiteral("Place %1").arg(i), QStringLiteral("vless://id@10.0.0.%1:443#p").arg(i + 1)});
        h.controller().initWithToken(QStringLiteral("key"), links.first().link, std::nullopt, std::nullopt,
                                     links);
    }

    QList<QRect> authLayout() const
    {
        QLabel *version = nullptr;
        for (QLabel *label : h.window.findChildren<QLabel *>()) {
            if (label->text().startsWith(QLatin1Char('v')))
                version = label;
        }
        return {find<BrandLogo>()->geometry(), find<AccessKeyField>()->geometry(),
                find<SignInButton>()->geometry(), version ? version->geometry() : QRect()};
    }
};
} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT
private slots:
    void signInWithATypedKeyAndEnter();
    void afterAFailedSignInTypingGoesIntoTheField();
    void accessKeyScreenTabOrder();
    void accessKeyScreenKeepsItsLayout();
    void mainScreenStartsOnTheOrbAndTabsInOrder();
    void tabToTheOrbAndSpaceConnects();
    void leftAndRightSwitchTheEngine();
    void pillEnterOpensTheListAndArrowsPick();
    void tabWalksTheRowsThenTheCloseButton();
    void escClosesTheListTheLogAndTheBanners();
    void signOutIsAskedAndAnsweredFromTheKeys();
    void accessKeyScreenReachesTheTunnelsStop();
    void focusMarkShowsForKeysOnly();
};

void KeyboardTest::signInWithATypedKeyAndEnter()
{
    Keyboard k;
    k.h.server.setResponse(ScriptedResponse::ok(subscription));
    QPointer<AuthScreen> auth = k.open<AuthScreen>();
    QCOMPARE(k.focus(), &k.find<AccessKeyField>()->editor()); // the keyboard starts in the key field
    k.type(QStringLiteral("key-42"));
    k.press(Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return k.h.page<MainScreen>() != nullptr; }, 5000));
    QCOMPARE(k.h.controller().token(), std::optional<QString>(QStringLiteral("key-42")));
    k.h.settle();
    QVERIFY(!auth);
    QCOMPARE(k.focus(), k.find<ConnectionOrb>()); // and on the main page, on the orb
}

void KeyboardTest::afterAFailedSignInTypingGoesIntoTheField()
{
    Keyboard k;
    k.open<AuthScreen>();
    QLineEdit &editor = k.find<AccessKeyField>()->editor();

    // An unknown key, sent with Enter from the field.
    k.h.server.setResponse(ScriptedResponse::withStatus(404));
    k.type(QStringLiteral("wrong-key"));
    k.press(Qt::Key_Return);
    QVERIFY(!editor.hasFocus()); // taken away while the key is checked
    QVERIFY(QTest::qWaitFor([&] { return !k.find<SignInButton>()->isLoading(); }, 5000));
    QCOMPARE(k.focus(), &editor);
    QCOMPARE(editor.selectedText(), QStringLiteral("wrong-key"));
    k.type(QStringLiteral("other"));
    QCOMPARE(editor.text(), QStringLiteral("other")); // typed over the failed key

    // An expired one, sent from "Войти" with Space.
    k.h.server.setResponse(ScriptedResponse::withStatus(403));
    k.h.server.clearRequests();
    QCOMPARE(k.tabTo(k.find<SignInButton>()), 1);
    k.press(Qt::Key_Space);
    QVERIFY(QTest::qWaitFor(
        [&] { return k.h.server.requests().size() == 1 && !k.find<SignInButton>()->isLoading(); }, 5000));
    QCOMPARE(k.focus(), &editor);
    QCOMPARE(editor.selectedText(), QStringLiteral("other"));

    // An empty key, from "Войти" with Enter: no request, the field again.
    editor.clear();
    k.h.server.clearRequests();
    QCOMPARE(k.tabTo(k.find<SignInButton>()), 1);
    k.press(Qt::Key_Return);
    QCOMPARE(k.focus(), &editor);
    QVERIFY(k.h.server.requests().isEmpty());
}

void KeyboardTest::accessKeyScreenTabOrder()
{
    Keyboard k;
    k.open<AuthScreen>();
    QLineEdit &editor = k.find<AccessKeyField>()->editor();
    auto *button = k.find<SignInButton>();
    const QList<TapArea *> areas = button->parentWidget()->findChildren<TapArea *>();
    auto *botLine = *std::find_if(areas.cbegin(), areas.cend(), [](const TapArea *area) {
        return area->accessibleRole() == QAccessible::Link;
    });

    k.press(Qt::Key_Tab);
    QCOMPARE(k.focus(), button);
    k.press(Qt::Key_Tab);
    QCOMPARE(k.focus(), botLine);
    k.press(Qt::Key_Return); // the link opens the bot
    QCOMPARE(k.h.linkOpener.opened.size(), 1);
    k.press(Qt::Key_Tab);
    QCOMPARE(k.focus(), &editor); // round again
    k.press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(k.focus(), botLine);
}

void KeyboardTest::accessKeyScreenKeepsItsLayout()
{
    // The version line holds its place from the start: a first failed attempt moves nothing.
    Keyboard k;
    k.open<AuthScreen>();
    const QList<QRect> before = k.authLayout();
    QVERIFY(before.last().height() > 0);
    k.press(Qt::Key_Return); // an empty key
    k.h.settle(1500ms);      // and its red look gone again
    QCOMPARE(k.authLayout(), before);
}

void KeyboardTest::mainScreenStartsOnTheOrbAndTabsInOrder()
{
    Keyboard k;
    k.open<MainScreen>();
    auto *orb = k.find<ConnectionOrb>();
    QCOMPARE(k.focus(), orb);
    EngineToggle *toggle = k.find<EngineToggle>();
    const QList<QWidget *> order{k.find<ServerPill>(), k.button(Icon::diagnostics), k.button(Icon::account),
                                 &toggle->speedHalf(), orb};
    for (QWidget *next : order) {
        k.press(Qt::Key_Tab);
        QCOMPARE(k.focus(), next);
    }
    k.press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(k.focus(), &toggle->speedHalf()); // the switch is one stop: the chosen half
}

void KeyboardTest::tabToTheOrbAndSpaceConnects()
{
    Keyboard k;
    k.h.controller().initWithToken(QStringLiteral("key"), QStringLiteral("vless://id@203.0.113.7:443"),
                                   QStringLiteral("awg://AAAA"));
    k.open<MainScreen>();
    k.press(Qt::Key_Tab, Qt::ShiftModifier); // to the engine switch
    QCOMPARE(k.tabTo(k.find<ConnectionOrb>()), 1);
    k.press(Qt::Key_Space);
    QCOMPARE(k.h.controller().status(), VpnStatus::connecting);
    k.h.clock().advance(400ms);
    k.h.core.send(QStringLiteral("connected"));
    k.press(Qt::Key_Return); // and Enter disconnects
    QCOMPARE(k.h.controller().status(), VpnStatus::disconnecting);
}

void KeyboardTest::leftAndRightSwitchTheEngine()
{
    Keyboard k;
    k.open<MainScreen>();
    EngineToggle *toggle = k.find<EngineToggle>();
    k.press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(k.focus(), &toggle->speedHalf());
    k.press(Qt::Key_Right);
    QCOMPARE(k.h.controller().engine(), EngineType::bunkerVless);
    QCOMPARE(k.focus(), &toggle->bunkerHalf()); // the focus follows the choice
    k.press(Qt::Key_Right);                     // already there
    QCOMPARE(k.h.controller().engine(), EngineType::bunkerVless);
    k.press(Qt::Key_Left);
    QCOMPARE(k.h.controller().engine(), EngineType::speedAwg);
    QCOMPARE(k.focus(), &toggle->speedHalf());
}

void KeyboardTest::pillEnterOpensTheListAndArrowsPick()
{
    Keyboard k;
    k.useCatalogue(5);
    k.open<MainScreen>();
    ServerList *list = k.openListByKeyboard();
    QVERIFY(list);
    QCOMPARE(k.focus(), list); // on the chosen row
    QCOMPARE(list->currentIndex(), 0);
    k.press(Qt::Key_Down);
    k.press(Qt::Key_Down);
    k.press(Qt::Key_Return);
    QCOMPARE(k.h.controller().selectedServer().id(), QStringLiteral("sub-2"));
    k.h.settle();
    QVERIFY(!k.find<ModalLayer>());
    QCOMPARE(k.focus(), k.find<ServerPill>()); // back where the list was opened from

    // Opened again, it starts on the new choice.
    list = k.openListByKeyboard();
    QCOMPARE(list->currentIndex(), 2);
    k.press(Qt::Key_End);
    QCOMPARE(list->currentIndex(), 4);
    k.press(Qt::Key_Home);
    k.press(Qt::Key_Up); // nothing above the first
    QCOMPARE(list->currentIndex(), 0);
}

void KeyboardTest::tabWalksTheRowsThenTheCloseButton()
{
    Keyboard k;
    k.useCatalogue(3);
    k.open<MainScreen>();
    ServerList *list = k.openListByKeyboard();
    QVERIFY(list);
    auto *close = list->parentWidget()->findChild<GlassIconButton *>();
    k.press(Qt::Key_Tab);
    QCOMPARE(list->currentIndex(), 1);
    k.press(Qt::Key_Tab);
    QCOMPARE(list->currentIndex(), 2);
    k.press(Qt::Key_Tab);
    QCOMPARE(k.focus(), close);
    k.press(Qt::Key_Tab); // round, inside the list's layer only
    QCOMPARE(k.focus(), list);
    QCOMPARE(list->currentIndex(), 0);
    k.press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(k.focus(), close);
    k.press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(list->currentIndex(), 2);
    k.press(Qt::Key_Tab); // to the close button, and Space closes without a choice
    k.press(Qt::Key_Space);
    k.h.settle();
    QVERIFY(!k.find<ModalLayer>());
    QCOMPARE(k.h.controller().selectedServer().id(), QStringLiteral("sub-0"));
}

void KeyboardTest::escClosesTheListTheLogAndTheBanners()
{
    Keyboard k;
    k.useCatalogue(3);
    k.open<MainScreen>();
    QVERIFY(k.openListByKeyboard());
    k.press(Qt::Key_Escape);
    k.h.settle();
    QVERIFY(!k.find<ServerSelectionScreen>());
    QCOMPARE(k.focus(), k.find<ServerPill>());

    QCOMPARE(k.tabTo(k.button(Icon::diagnostics)), 1);
    k.press(Qt::Key_Space);
    k.h.settle(400ms);
    QVERIFY(k.find<LogDialog>());
    QVERIFY(k.find<LogDialog>()->isAncestorOf(k.focus()) || k.focus() == k.find<LogDialog>());
    k.press(Qt::Key_Escape);
    k.h.settle();
    QVERIFY(!k.find<LogDialog>());
    QCOMPARE(k.focus(), k.button(Icon::diagnostics));

    // The expiry banner, then the window's red banner.
    auto *banners = new BannerHost(&k.h.window);
    banners->showBanner(QStringLiteral("Не удалось войти по ссылке"));
    k.h.core.subscription = SubResult::failure(SubStatus::expired);
    k.h.controller().initWithToken(QStringLiteral("old-key"));
    k.h.controller().connect();
    VirtualClock::settle();
    QVERIFY(k.find<ExpiredBanner>()->isVisible());
    k.press(Qt::Key_Escape);
    QVERIFY(!k.h.controller().subExpired());
    QVERIFY(!k.find<ExpiredBanner>()->isVisible());
    QVERIFY(banners->isVisible());
    k.press(Qt::Key_Escape);
    QVERIFY(!banners->isVisible());
}

void KeyboardTest::signOutIsAskedAndAnsweredFromTheKeys()
{
    Keyboard k;
    QVERIFY(k.h.keyStore->storeAccessKey(QStringLiteral("key-1")));
    k.useCatalogue(1);
    k.open<MainScreen>();
    GlassIconButton *signOut = k.button(Icon::account);
    QCOMPARE(k.tabTo(signOut), 3);
    k.press(Qt::Key_Space);
    k.h.settle(400ms);
    auto *question = k.find<SignOutQuestion>();
    QVERIFY(question);
    // It starts on the way back, and Tab goes round its two buttons only.
    QCOMPARE(k.focus(), &question->cancelButton());
    k.press(Qt::Key_Tab);
    QCOMPARE(k.focus(), &question->confirmButton());
    k.press(Qt::Key_Tab);
    QCOMPARE(k.focus(), &question->cancelButton());
    // Esc is a no, and the keyboard is back on the button.
    k.press(Qt::Key_Escape);
    k.h.settle();
    QVERIFY(!k.find<SignOutQuestion>());
    QCOMPARE(k.focus(), signOut);
    QVERIFY(k.h.session->signedIn());

    // Asked again, Enter on "Выйти" is the yes.
    k.press(Qt::Key_Return);
    k.h.settle(400ms);
    QCOMPARE(k.focus(), &k.find<SignOutQuestion>()->cancelButton());
    k.press(Qt::Key_Tab);
    k.press(Qt::Key_Return);
    k.h.settle();
    QVERIFY(!k.h.session->signedIn());
    QVERIFY(k.h.page<AuthScreen>());
}

void KeyboardTest::accessKeyScreenReachesTheTunnelsStop()
{
    // A tunnel left up (an earlier run's, say) under the sign-in page: Tab reaches its stop.
    Keyboard k;
    k.h.core.send(QStringLiteral("connecting"));
    k.h.core.send(QStringLiteral("connected"));
    k.open<AuthScreen>();
    const QList<GlassTextButton *> buttons = k.h.window.findChildren<GlassTextButton *>();
    QCOMPARE(buttons.size(), 1);
    GlassTextButton *disconnect = buttons.first();
    QCOMPARE(disconnect->text(), QStringLiteral("Отключить VPN"));
    QCOMPARE(k.tabTo(disconnect), 2); // after "Войти"
    k.press(Qt::Key_Space);
    QCOMPARE(k.h.controller().status(), VpnStatus::disconnecting);
    k.h.settle();
    QCOMPARE(k.h.controller().status(), VpnStatus::disconnected);
    QVERIFY(disconnect->isHidden());
    QCOMPARE(k.focus(), &k.find<AccessKeyField>()->editor());
}

void KeyboardTest::focusMarkShowsForKeysOnly()
{
    Keyboard k;
    k.open<MainScreen>();
    auto *orb = k.find<ConnectionOrb>();
    QCOMPARE(k.focus(), orb);
    // A click on the page, where nothing reacts: the window is used with the pointer.
    QTest::mouseClick(k.h.pages->currentWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 300));
    QCOMPARE(k.focus(), orb);
    QVERIFY(!orb->showsFocusMark());

    // The mark is a lilac ring just outside the orb's body.
    auto ringPixel = [orb] {
        const QImage image = orb->grab().toImage();
        const QPoint centre = orb->orbSquare().center();
        return QColor(image.pixel(centre.x(), centre.y() - ConnectionOrb::side / 2 - 7));
    };
    const QColor without = ringPixel();
    k.press(Qt::Key_Tab);
    k.press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(k.focus(), orb);
    QVERIFY(orb->showsFocusMark());
    const QColor with = ringPixel();
    QVERIFY2(with != without && with.blue() > 200 && with.green() < with.red() - 40,
             qPrintable(without.name() + QStringLiteral(" → ") + with.name())); // lilac

    // A click puts it away; the next key brings it back.
    tap(orb, orb->orbSquare().center());
    QCOMPARE(k.focus(), orb);
    QVERIFY(!orb->showsFocusMark());
    k.press(Qt::Key_Tab);
    QCOMPARE(k.focus(), k.find<ServerPill>());
    QVERIFY(k.find<ServerPill>()->showsFocusMark());
}

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
