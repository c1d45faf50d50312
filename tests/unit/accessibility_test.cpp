// What assistive technology finds on the three screens, through Qt's own
// accessibility interfaces (the ones UI Automation and AT-SPI read): every
// control with a role, a Russian name and its state, and a default action that
// does what a tap does; alerts for errors and banners. (Qt hands out change
// events only while a platform bridge listens, which the offscreen platform has
// not: the announcements are checked through AT-SPI by scripts/screen-reader-check.)
#include "screen_harness.h"

#include "controllers/vpn_controller.h"
#include "screens/access_key_field.h"
#include "screens/auth_screen.h"
#include "screens/engine_toggle.h"
#include "screens/error_panel.h"
#include "screens/expired_banner.h"
#include "screens/log_dialog.h"
#include "screens/main_screen.h"
#include "screens/server_list.h"
#include "screens/server_pill.h"
#include "screens/server_selection_screen.h"
#include "screens/sign_in_button.h"
#include "screens/status_section.h"
#include "widgets/banner_host.h"
#include "widgets/connection_orb.h"
#include "widgets/modal_layer.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <functional>

using namespace std::chrono_literals;

namespace {

QAccessibleInterface *of(QObject *object) { return QAccessible::queryAccessibleInterface(object); }

QString nameOf(QAccessibleInterface *iface) { return iface->text(QAccessible::Name); }

// Runs the default action, as a screen reader's "activate" does; it must be the press.
void activate(QAccessibleInterface *iface)
{
    QAccessibleActionInterface *actions = iface->actionInterface();
    QVERIFY(actions);
    QVERIFY(!actions->actionNames().isEmpty());
    QCOMPARE(actions->actionNames().first(), QAccessibleActionInterface::pressAction());
    actions->doAction(actions->actionNames().first());
    VirtualClock::settle();
}

// Every interface under `root`, depth first.
void walk(QAccessibleInterface *root, const std::function<void(QAccessibleInterface *)> &visit)
{
    visit(root);
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface *child = root->child(i))
            walk(child, visit);
    }
}

QAccessibleInterface *findIn(QAccessibleInterface *root, QAccessible::Role role, const QString &name)
{
    QAccessibleInterface *found = nullptr;
    walk(root, [&](QAccessibleInterface *iface) {
        if (!found && iface->role() == role && nameOf(iface) == name)
            found = iface;
    });
    return found;
}

struct Shown {
    ScreenHarness h;

    template <typename Page>
    Page *open()
    {
        return h.openActive<Page>();
    }

    QAccessibleInterface *window() { return of(&h.window); }
    QAccessibleInterface *find(QAccessible::Role role, const QString &name)
    {
        return findIn(window(), role, name);
    }
};

const QByteArray subscription = "vless://id@203.0.113.7:443?security=tls#Amsterdam\n";

using sample_links::threeLinks;
} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void everyControlHasARoleANameAndAnAction_data();
    void everyControlHasARoleANameAndAnAction();
    void accessKeyScreen();
    void accessKeyScreenWhileChecking();
    void orbIsNamedForWhatItWillDoAndTheStateIsAnnounced();
    void engineSwitchIsTwoRadioButtons();
    void pillLogAndSignOut();
    void errorsAndBannersAreAlerts();
    void blockedStatusIsAnAlertWithItsWayOut();
    void serverListItems();
};

void AccessibilityTest::everyControlHasARoleANameAndAnAction_data()
{
    QTest::addColumn<int>("screen");
    QTest::newRow("access key") << 0;
    QTest::newRow("main") << 1;
    QTest::newRow("locations") << 2;
    QTest::newRow("main, blocked by the guard") << 3;
    QTest::newRow("the sign-out question") << 4;
    QTest::newRow("access key, over a tunnel left up") << 5;
}

void AccessibilityTest::everyControlHasARoleANameAndAnAction()
{
    QFETCH(int, screen);
    Shown shown;
    shown.h.controller().initWithToken(QStringLiteral("key"), threeLinks().first().link, std::nullopt,
                                       std::nullopt, threeLinks());
    if (screen == 3)
        shown.h.core.setGuard({.available = true, .holding = true, .lockdown = true});
    if (screen == 5) {
        shown.h.core.send(QStringLiteral("connecting"));
        shown.h.core.send(QStringLiteral("connected"));
    }
    if (screen == 0 || screen == 5) {
        shown.open<AuthScreen>();
    } else if (screen == 2) {
        shown.open<ServerSelectionScreen>();
    } else {
        shown.open<MainScreen>();
        if (screen == 4) {
            activate(shown.find(QAccessible::Button, QStringLiteral("Выйти")));
            shown.h.settle(400ms);
        }
    }

    const QList<QAccessible::Role> controlRoles{
        QAccessible::Button,   QAccessible::RadioButton,  QAccessible::Link,  QAccessible::List,
        QAccessible::ListItem, QAccessible::EditableText, QAccessible::Dialog};
    int controls = 0;
    walk(shown.window(), [&](QAccessibleInterface *iface) {
        const QAccessibleActionInterface *actions = iface->actionInterface();
        const bool pressable =
            actions && actions->actionNames().contains(QAccessibleActionInterface::pressAction());
        if (!pressable && !iface->state().focusable)
            return;
        ++controls;
        const QString what = nameOf(iface) + QStringLiteral(" / ") + QString::number(iface->role());
        QVERIFY2(controlRoles.contains(iface->role()), qPrintable(what));
        QVERIFY2(!nameOf(iface).isEmpty(), qPrintable(what));
    });
    QVERIFY(controls >= 3);
}

void AccessibilityTest::accessKeyScreen()
{
    Shown shown;
    shown.open<AuthScreen>();
    QAccessibleInterface *field = shown.find(QAccessible::EditableText, QStringLiteral("Ключ доступа"));
    QVERIFY(field);
    QCOMPARE(field->text(QAccessible::Description), QStringLiteral("Ключ доступа из Telegram-бота"));
    QVERIFY(field->state().focused);
    QVERIFY(shown.find(QAccessible::StaticText, QStringLiteral("v") + AppVersion::version()));

    // "Войти" with no key: the caption becomes an alert, read out, and describes the field.
    QAccessibleInterface *button = shown.find(QAccessible::Button, QStringLiteral("Войти"));
    QVERIFY(button);
    activate(button);
    QAccessibleInterface *alert =
        shown.find(QAccessible::AlertMessage, QStringLiteral("Неверный ключ доступа"));
    QVERIFY(alert);
    QCOMPARE(field->text(QAccessible::Description), QStringLiteral("Неверный ключ доступа"));
    QVERIFY(field->state().focused);
    shown.h.clock().advance(1300ms);
    QVERIFY(!shown.find(QAccessible::AlertMessage, QStringLiteral("Неверный ключ доступа")));
    QVERIFY(shown.find(QAccessible::StaticText, QStringLiteral("Ключ доступа из Telegram-бота")));

    QAccessibleInterface *bot =
        shown.find(QAccessible::Link, QStringLiteral("Нет ключа? Получить в Telegram"));
    QVERIFY(bot);
    activate(bot);
    QCOMPARE(shown.h.linkOpener.opened.size(), 1);
}

void AccessibilityTest::accessKeyScreenWhileChecking()
{
    Shown shown;
    shown.h.server.setResponse(ScriptedResponse::neverAnswer());
    auto *auth = shown.open<AuthScreen>();
    auth->findChild<AccessKeyField *>()->editor().setText(QStringLiteral("key-1"));
    QAccessibleInterface *button = shown.find(QAccessible::Button, QStringLiteral("Войти"));
    activate(button);
    QVERIFY(button->state().busy);
    QVERIFY(button->state().disabled);
    QVERIFY(!button->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

void AccessibilityTest::orbIsNamedForWhatItWillDoAndTheStateIsAnnounced()
{
    Shown shown;
    shown.h.controller().initWithToken(QStringLiteral("key"), QStringLiteral("vless://id@203.0.113.7:443"),
                                       QStringLiteral("awg://AAAA"));
    auto *main = shown.open<MainScreen>();
    auto *orbWidget = main->findChild<ConnectionOrb *>();
    QAccessibleInterface *orb = of(orbWidget);
    QCOMPARE(orb->role(), QAccessible::Button);
    QCOMPARE(nameOf(orb), QStringLiteral("Подключить"));
    QCOMPARE(orb->text(QAccessible::Description), QStringLiteral("Соединение не защищено"));
    QVERIFY(orb->state().focused);
    QCOMPARE(orbWidget->toolTip(), QStringLiteral("Подключить"));
    QAccessibleInterface *status = of(main->findChild<StatusSection *>());
    QCOMPARE(status->role(), QAccessible::StaticText);
    QCOMPARE(nameOf(status), QStringLiteral("Готов"));

    activate(orb);
    QCOMPARE(shown.h.controller().status(), VpnStatus::connecting);
    QCOMPARE(nameOf(orb), QStringLiteral("Отключить"));
    // SPEED without an AWG link of the location's own: out through the subscription's node.
    QCOMPARE(orb->text(QAccessible::Description), QStringLiteral("Строим туннель через общий узел"));
    // The change of state is announced on the status text.
    QCOMPARE(nameOf(status), QStringLiteral("Соединение"));

    shown.h.core.send(QStringLiteral("connected"));
    QCOMPARE(nameOf(status), QStringLiteral("Защищено"));
    QCOMPARE(status->text(QAccessible::Description), QStringLiteral("Защищено через общий узел"));
    activate(orb);
    QCOMPARE(shown.h.controller().status(), VpnStatus::disconnecting);
}

void AccessibilityTest::engineSwitchIsTwoRadioButtons()
{
    Shown shown;
    auto *main = shown.open<MainScreen>();
    QAccessibleInterface *group = of(main->findChild<EngineToggle *>());
    QCOMPARE(group->role(), QAccessible::Grouping);
    QCOMPARE(nameOf(group), QStringLiteral("Режим подключения"));
    QAccessibleInterface *speed = findIn(group, QAccessible::RadioButton, QStringLiteral("SPEED"));
    QAccessibleInterface *bunker = findIn(group, QAccessible::RadioButton, QStringLiteral("BUNKER"));
    QVERIFY(speed && bunker);
    QVERIFY(speed->state().checkable && speed->state().checked);
    QVERIFY(bunker->state().checkable && !bunker->state().checked);
    QVERIFY(!of(speed->object())->text(QAccessible::Description).isEmpty()); // its hint

    activate(bunker);
    QCOMPARE(shown.h.controller().engine(), EngineType::bunkerVless);
    QVERIFY(bunker->state().checked);
    QVERIFY(!speed->state().checked);
}

void AccessibilityTest::pillLogAndSignOut()
{
    Shown shown;
    QVERIFY(shown.h.keyStore->storeAccessKey(QStringLiteral("key-1")));
    auto *main = shown.open<MainScreen>();
    QAccessibleInterface *pill = of(main->findChild<ServerPill *>());
    QCOMPARE(pill->role(), QAccessible::Button);
    // Before the catalogue it names no location, and promises nothing to open.
    QCOMPARE(nameOf(pill), QStringLiteral("Загружаем список локаций…"));
    shown.h.controller().initWithToken(QStringLiteral("key-1"), std::nullopt, std::nullopt, std::nullopt,
                                       threeLinks());
    QVERIFY2(nameOf(pill).startsWith(QStringLiteral("Frankfurt, ")), qPrintable(nameOf(pill)));
    QVERIFY2(nameOf(pill).endsWith(QStringLiteral(" — открыть список локаций")), qPrintable(nameOf(pill)));
    activate(pill);
    shown.h.settle(500ms);
    auto *layer = main->findChild<ModalLayer *>();
    QVERIFY(layer && layer->findChild<ServerSelectionScreen *>());
    QCOMPARE(of(layer)->role(), QAccessible::Dialog);
    QCOMPARE(nameOf(of(layer)), QStringLiteral("Локации"));
    layer->close();
    shown.h.settle();

    QAccessibleInterface *log = shown.find(QAccessible::Button, QStringLiteral("Журнал"));
    QVERIFY(log);
    activate(log);
    shown.h.settle(500ms);
    QAccessibleInterface *dialog = of(main->findChild<LogDialog *>());
    QVERIFY(dialog);
    QVERIFY(findIn(dialog, QAccessible::Button, QStringLiteral("Копировать журнал")));
    activate(findIn(dialog, QAccessible::Button, QStringLiteral("Закрыть")));
    shown.h.settle();
    QVERIFY(!main->findChild<LogDialog *>());

    // Sign-out asks first, in a dialog named by its question, with its two answers.
    activate(shown.find(QAccessible::Button, QStringLiteral("Выйти")));
    shown.h.settle(400ms);
    QAccessibleInterface *question =
        shown.find(QAccessible::Dialog, QStringLiteral("Выйти из аккаунта и отключить VPN?"));
    QVERIFY(question);
    QVERIFY(findIn(question, QAccessible::StaticText, QStringLiteral("Выйти из аккаунта и отключить VPN?")));
    QVERIFY(findIn(question, QAccessible::Button, QStringLiteral("Отмена")));
    QVERIFY(shown.h.keyStore->readAccessKey());
    activate(findIn(question, QAccessible::Button, QStringLiteral("Выйти")));
    shown.h.settle();
    QVERIFY(shown.h.page<AuthScreen>());
    QVERIFY(!shown.h.keyStore->readAccessKey());
}

void AccessibilityTest::errorsAndBannersAreAlerts()
{
    Shown shown;
    auto *main = shown.open<MainScreen>();
    // The orb with no link at all: the connect fails at once and its error shows.
    activate(of(main->findChild<ConnectionOrb *>()));
    auto *panel = main->findChild<ErrorPanel *>();
    QVERIFY(panel->isVisible());
    QCOMPARE(of(panel)->role(), QAccessible::AlertMessage);
    // Named by the sentence alone: the developer's account stays out of what is read out.
    QCOMPARE(nameOf(of(panel)), panel->text());
    QVERIFY(nameOf(of(panel)).startsWith(QStringLiteral("Для выбранного протокола нет подключения")));

    shown.h.core.subscription = SubResult::failure(SubStatus::expired);
    shown.h.controller().initWithToken(QStringLiteral("old-key"));
    shown.h.controller().connect();
    VirtualClock::settle();
    auto *banner = main->findChild<ExpiredBanner *>();
    QCOMPARE(of(banner)->role(), QAccessible::AlertMessage);
    QCOMPARE(nameOf(of(banner)), ExpiredBanner::message());
    QAccessibleInterface *close = findIn(of(banner), QAccessible::Button, QStringLiteral("Закрыть"));
    QVERIFY(close);
    activate(close);
    QVERIFY(!shown.h.controller().subExpired());

    auto *banners = new BannerHost(&shown.h.window);
    banners->showBanner(QStringLiteral("Ключ не подошёл"));
    QCOMPARE(of(banners)->role(), QAccessible::AlertMessage);
    QCOMPARE(nameOf(of(banners)), QStringLiteral("Ключ не подошёл"));
}

void AccessibilityTest::blockedStatusIsAnAlertWithItsWayOut()
{
    Shown shown;
    auto *main = shown.open<MainScreen>();
    QAccessibleInterface *status = of(main->findChild<StatusSection *>());
    shown.h.core.setGuard({.available = true, .holding = true});
    shown.h.core.fail(engine_failures::exited(1));
    const QString sentence = QStringLiteral("Интернет заблокирован до восстановления защиты");
    QCOMPARE(status->role(), QAccessible::AlertMessage);
    QCOMPARE(nameOf(status), sentence);
    // The orb says what its press does: it connects again.
    QAccessibleInterface *orb = of(main->findChild<ConnectionOrb *>());
    QCOMPARE(nameOf(orb), QStringLiteral("Подключить"));
    QCOMPARE(orb->text(QAccessible::Description), sentence);

    QAccessibleInterface *liftGuard = shown.find(QAccessible::Button, QStringLiteral("Отключить защиту"));
    QVERIFY(liftGuard);
    QVERIFY(liftGuard->state().focusable && !liftGuard->state().invisible);
    QCOMPARE(liftGuard->text(QAccessible::Description),
             QStringLiteral("Снять блокировку: интернет заработает без VPN"));
    activate(liftGuard);
    QCOMPARE(shown.h.core.runner->calls.count(QStringLiteral("unblock")), 1);
    QCOMPARE(status->role(), QAccessible::StaticText);
    QCOMPARE(nameOf(status), QStringLiteral("Готов"));
    QCOMPARE(status->text(QAccessible::Description), QStringLiteral("Соединение не защищено"));
    QVERIFY(liftGuard->state().invisible);
}

void AccessibilityTest::serverListItems()
{
    Shown shown;
    shown.h.controller().initWithToken(QStringLiteral("key"), threeLinks().first().link, std::nullopt,
                                       std::nullopt, threeLinks());
    shown.h.controller().selectServer(shown.h.controller().servers().at(1));
    QList<std::optional<ServerNode>> closes;
    auto *screen = shown.open<ServerSelectionScreen>();
    screen->setOnClose([&](const std::optional<ServerNode> &node) { closes << node; });
    QVERIFY(shown.find(QAccessible::StaticText, QStringLiteral("Локации")));
    QCOMPARE(shown.find(QAccessible::StaticText, QStringLiteral("Локации"))->text(QAccessible::Description),
             QStringLiteral("3 серверов доступно"));

    auto *listWidget = screen->findChild<ServerList *>();
    QAccessibleInterface *list = of(listWidget);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(nameOf(list), QStringLiteral("Локации"));
    QCOMPARE(list->childCount(), 3);
    // Read by the same rule the rows show: nothing is measured yet.
    const QStringList names{QStringLiteral("Frankfurt, MAIN, —"),
                            QStringLiteral("Stockholm Whitelist, PRO, —"),
                            QStringLiteral("Nowhere Max, MAX, —")};
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface *item = list->child(i);
        QCOMPARE(item->role(), QAccessible::ListItem);
        QCOMPARE(nameOf(item), names[i]);
        QCOMPARE(item->state().selected, i == 1);
        QVERIFY(item->state().selectable);
        QCOMPARE(list->indexOfChild(item), i);
        QCOMPARE(item->parent(), list);
        QVERIFY(list->rect().contains(item->rect()));
    }
    // The keyboard's place, on the chosen row, is the focused item, and it moves with the keys.
    QCOMPARE(list->focusChild(), list->child(1));
    QVERIFY(list->child(1)->state().focused);
    QTest::keyClick(listWidget, Qt::Key_Down);
    QVERIFY(list->child(2)->state().focused);

    activate(list->child(0));
    QCOMPARE(shown.h.controller().selectedServer().id(), QStringLiteral("sub-0"));
    QCOMPARE(closes.size(), 1);
    QCOMPARE(closes.first()->id(), QStringLiteral("sub-0"));

    // A rebuilt catalogue: the items asked for before are gone, the new ones read anew.
    QAccessibleInterface *stale = list->child(2);
    QList<ParsedLink> other = threeLinks().mid(0, 2);
    other[0].remark = QStringLiteral("Oslo");
    shown.h.controller().initWithToken(QStringLiteral("key"), other.first().link, std::nullopt, std::nullopt,
                                       other);
    QVERIFY(!stale->isValid());
    QCOMPARE(list->childCount(), 2);
    QCOMPARE(nameOf(list->child(0)), QStringLiteral("Oslo, MAIN, —"));
}

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
