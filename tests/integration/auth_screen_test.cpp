// The access-key screen against a real local subscription server: its states,
// captions, colours and timers on the virtual clock, the shake, the bot link,
// a sign-in that replaces the page, a stored key the service refused, and a tunnel
// that runs under the page.
#include "full_disk.h"
#include "screen_harness.h"

#include "app/session_pages.h"
#include "controllers/vpn_controller.h"
#include "screens/access_key_field.h"
#include "screens/auth_screen.h"
#include "screens/glass_text_button.h"
#include "screens/main_screen.h"
#include "screens/sign_in_button.h"
#include "screens/tunnel_notice.h"
#include "widgets/accessibility.h"
#include "widgets/tap_area.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace std::chrono_literals;

// The tests reach the screen's underscored members through this struct, so a renamed member means
// a change here and not in each test. The accessors take a const screen yet hand out mutable
// widgets, because constness of the screen covers its pointers and not what they point to.
struct AuthScreenTestAccess {
    static bool loading(const AuthScreen &s) { return s._loading; }
    static bool error(const AuthScreen &s) { return s._error; }
    static bool expired(const AuthScreen &s) { return s._expired; }
    static QString caption(const AuthScreen &s) { return s._caption->text(); }
    static QColor captionColor(const AuthScreen &s)
    {
        // The colour comes from the label's palette, so it is the one in force at the moment of
        // the call. A caption coloured through another palette role would fail the colour checks
        // even if it looked right.
        return s._caption->palette().color(QPalette::WindowText);
    }
    static AccessKeyField &field(const AuthScreen &s) { return *s._keyField; }
    static SignInButton &button(const AuthScreen &s) { return *s._button; }
    static TapArea &botLine(const AuthScreen &s) { return *s._botLine; }
    static QLabel &versionLine(const AuthScreen &s) { return *s._versionLine; }
    static TunnelNotice &tunnelLine(const AuthScreen &s) { return *s._tunnelLine; }
    static GlassTextButton &disconnectButton(const AuthScreen &s) { return *s._disconnectButton; }
    static double shake(const AuthScreen &s) { return s._shakeAnim(); }
    // Puts the screen into its error state without a submit or a server answer, so that a detail
    // the server rows do not produce can be tried. The refresh has to come last: it draws the
    // caption from the two members set before it.
    static void setDetail(AuthScreen &s, std::optional<QString> detail)
    {
        s._error = true;
        s._errorDetail = std::move(detail);
        s._refresh();
    }
};
using Access = AuthScreenTestAccess;

namespace {
const QString idleCaption = QStringLiteral("Ключ доступа из Telegram-бота");
const QString invalidCaption = QStringLiteral("Неверный ключ доступа");
const QString expiredCaption = QStringLiteral("Подписка истекла. Обновите ключ в боте");
// fromRgba() reads 0xAARRGGBB and keeps the alpha, which fromRgb() would drop: CC is 204 of 255,
// so this is red at 80 percent. The comparisons are exact, alpha included.
const QColor red = QColor::fromRgba(0xCCFF453A);
const QColor dim = QColor::fromRgba(0x20FFFFFF);
// Two links for the same remark, one per line and one for each engine. The sign-in test expects
// the first back as the controller's VLESS link and the second as its AWG link.
const QByteArray subscription = "vless://id@203.0.113.7:443?security=tls#Amsterdam\n"
                                "awg://AAAA#Amsterdam\n";

// The common start of most tests: a harness whose only page is the access-key screen, already
// shown. The screen pointer does not own anything, and it dangles once the pages have replaced and
// deleted the screen, so a test that goes that far needs a QPointer or must stop using it.
struct Shown {
    ScreenHarness h;
    AuthScreen *screen;

    // The screen is built from the harness's context, so the harness has to exist first, and it
    // does because it is the first member. The window is shown last, with the page in place,
    // because isVisible() is false for children of a hidden window.
    Shown()
    {
        screen = new AuthScreen(*h.context);
        h.pages->replaceAll(screen);
        h.show();
    }

    // Sends real key events, so the line edit emits textEdited as it does for a user. setText(),
    // used for submitting, emits only textChanged, so tests about what typing does must go through
    // here.
    void type(const QString &text)
    {
        QLineEdit &editor = Access::field(*screen).editor();
        editor.setFocus();
        QTest::keyClicks(&editor, text);
    }
    // Replaces the whole text and taps the button, with no typing in between. An earlier error's
    // look is therefore still there when the new submit starts, which the test of two errors in a
    // row depends on.
    void submitWith(const QString &key)
    {
        Access::field(*screen).editor().setText(key);
        tap(&Access::button(*screen));
    }
    // Waits (really) for the local server's answer to reach the screen.
    bool waitForAnswer()
    {
        // The loading flag is set during the tap itself, so calling this right after a submit
        // cannot return too early. After an empty or blank key there is no check to wait for, and
        // it returns at once. The limit is 5 s of real time, not of the virtual clock.
        return QTest::qWaitFor([this] { return !Access::loading(*screen); }, 5000);
    }
};
} // namespace

// Qt Test runs the private slots in this order and calls a slot once for each row of its "_data"
// partner. Each test builds its own harness, so no state passes from one to the next and the order
// can be changed.
class AuthScreenTest : public QObject {
    Q_OBJECT
private slots:
    void startsIdle();
    void errorStatesAndTheirTimers_data();
    void errorStatesAndTheirTimers();
    void checkingShowsTheBusyButtonAndTakesNoSecondSubmit();
    void invalidWithoutAMessageShowsOnlyTheLine();
    void typingClearsTheRedLookButTheExpiryTextStays();
    void aSecondErrorCanLoseItsRedLookEarly();
    void shakeWalksItsStretches();
    void pressShrinksTheButtonAndCancelReleasesIt();
    void botLineOpensTheBot();
    void botLineOpensOnlyTheWebAndTelegram_data();
    void botLineOpensOnlyTheWebAndTelegram();
    void signInReplacesTheAccessKeyPage_data();
    void signInReplacesTheAccessKeyPage();
    void timersDoNothingOnceTheScreenIsGone();
    void aSignOutThatLeavesTheKeySaysSoUntilTyping();
    void aStoredKeyTheServiceRefusesLandsHereWithTheReason();
    void aTunnelUnderThePageIsSaidAndCanBeStopped();
    void aTunnelLineFitsTheSmallestWindow();
};

void AuthScreenTest::startsIdle()
{
    Shown shown;
    QCOMPARE(Access::caption(*shown.screen), idleCaption);
    QCOMPARE(Access::captionColor(*shown.screen), dim);
    QCOMPARE(Access::field(*shown.screen).editor().placeholderText(), QStringLiteral("Ключ доступа"));
    // The key is shown as it is typed, not masked like a password.
    QCOMPARE(Access::field(*shown.screen).editor().echoMode(), QLineEdit::Normal);
    QCOMPARE(Access::field(*shown.screen).borderColor(), QColor::fromRgba(0x16BF5AF2));
    QVERIFY(!Access::button(*shown.screen).isLoading());
    QCOMPARE(Access::button(*shown.screen).fillColor(), QColor(Qt::white));
    QCOMPARE(Access::versionLine(*shown.screen).text(), QStringLiteral("v") + AppVersion::version());
    QVERIFY(Access::versionLine(*shown.screen).isVisible());
    QCOMPARE(Access::button(*shown.screen).cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(Access::botLine(*shown.screen).cursor().shape(), Qt::PointingHandCursor);
}

void AuthScreenTest::errorStatesAndTheirTimers_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("status"); // 0: no request is made
    QTest::addColumn<bool>("storeFails");
    QTest::addColumn<QString>("caption"); // "%1" stands for the server's address
    QTest::addColumn<bool>("expired");
    // How long the error look lasts depends on the outcome: 1200 ms for a key refused without a
    // request, 2500 ms for an expired subscription, 4000 ms when the caption carries a reason to
    // read.
    QTest::addColumn<int>("clearsAfterMs");
    // The first haptic tap of the submit: "light" when the key is refused on the spot, "heavy"
    // when a check is started.
    QTest::addColumn<QString>("tap");

    QTest::newRow("empty key") << "" << 0 << false << invalidCaption << false << 1200 << "light";
    QTest::newRow("blank key") << "   " << 0 << false << invalidCaption << false << 1200 << "light";
    QTest::newRow("invalid") << "wrong" << 500 << false
                             << invalidCaption + QStringLiteral("\n127.0.0.1:%1 → HTTP 500") << false << 4000
                             << "heavy";
    QTest::newRow("expired") << "old" << 403 << false << expiredCaption << true << 2500 << "heavy";
    // The service accepts this key with a 200, but the key protection fails. The user must stay on
    // this page with the reason, because a key that was not stored must not lead to a signed-in
    // session.
    QTest::newRow("failure while storing")
        << "good" << 200 << true
        << QStringLiteral("Не удалось сохранить ключ: защита ключа для этой учётной записи недоступна")
        << false << 4000 << "heavy";
}

void AuthScreenTest::errorStatesAndTheirTimers()
{
    QFETCH(QString, key);
    QFETCH(int, status);
    QFETCH(bool, storeFails);
    QFETCH(QString, caption);
    QFETCH(bool, expired);
    QFETCH(int, clearsAfterMs);
    QFETCH(QString, tap);

    Shown shown;
    shown.h.protection->failing = storeFails;
    // Rows with status 0 also script a response here, but it is not used: the request count below
    // proves that an empty or blank key does not reach the server.
    shown.h.server.setResponse(status == 200 ? ScriptedResponse::ok(subscription)
                                             : ScriptedResponse::withStatus(status));
    shown.submitWith(key);
    if (status != 0)
        QVERIFY(shown.waitForAnswer());
    QCOMPARE(shown.h.server.requests().size(), status == 0 ? 0 : 1);
    // Only the first tap is compared, so further taps for the outcome would not fail the test.
    QCOMPARE(shown.h.core.haptics.taps.first(), tap);

    AuthScreen &screen = *shown.screen;
    // The port is chosen at run time, so the row can only hold a placeholder for it. The check for
    // "%1" is needed because arg() on a text without a placeholder prints a warning.
    const QString expected =
        caption.contains(QStringLiteral("%1")) ? caption.arg(shown.h.server.port()) : caption;
    QCOMPARE(Access::caption(screen), expected);
    QCOMPARE(Access::captionColor(screen), red);
    QVERIFY(Access::error(screen));
    QCOMPARE(Access::expired(screen), expired);
    QVERIFY(!Access::button(screen).isLoading());
    // This holds for the storing failure as well: although the service said yes, no main page
    // opens and no key can be read back.
    QVERIFY(!shown.h.page<MainScreen>());
    QVERIFY(!shown.h.keyStore->readAccessKey());

    // The field fades to its error colours, so they are compared only after 240 ms, when the fade
    // has ended. The caption's colour was compared above without any wait, as it changes at once.
    shown.h.clock().advance(240ms);
    QCOMPARE(Access::field(screen).fillColor(), QColor::fromRgba(0x14FF453A));
    QCOMPARE(Access::field(screen).borderColor(), QColor::fromRgba(0x73FF453A));

    // Together with the 240 ms already spent this stops 10 ms before the timer: for 1200 that is
    // 240 + 950 = 1190, for 4000 it is 240 + 3750 = 3990. The 20 ms step below then lands 10 ms
    // after it, at 1210 or 4010.
    shown.h.clock().advance(std::chrono::milliseconds(clearsAfterMs - 250));
    QVERIFY(Access::error(screen)); // still red just before its timer
    shown.h.clock().advance(20ms);
    QVERIFY(!Access::error(screen));
    QVERIFY(!Access::expired(screen));
    QCOMPARE(Access::caption(screen), idleCaption);
    QCOMPARE(Access::captionColor(screen), dim);
    // The way back is a fade too, so the idle border colour can be compared only after it has run.
    shown.h.clock().advance(240ms);
    QCOMPARE(Access::field(screen).borderColor(), QColor::fromRgba(0x16BF5AF2));
}

void AuthScreenTest::checkingShowsTheBusyButtonAndTakesNoSecondSubmit()
{
    Shown shown;
    // A server that accepts the request and stays silent holds the screen in its checking state
    // for as long as the test needs to look at it.
    shown.h.server.setResponse(ScriptedResponse::neverAnswer());
    shown.submitWith(QStringLiteral("  key-1  "));
    AuthScreen &screen = *shown.screen;
    // No events have been processed since the tap, so this proves that the screen turns busy
    // synchronously. Otherwise a quick second tap could start another check.
    QVERIFY(Access::loading(screen));
    QVERIFY(Access::button(screen).isLoading());
    QCOMPARE(Access::caption(screen), idleCaption);
    QVERIFY(!Access::field(screen).editor().hasFocus());
    QVERIFY(QTest::qWaitFor([&] { return shown.h.server.requests().size() == 1; }, 5000));
    QCOMPARE(shown.h.server.requests().first().target, QByteArray("/sub/key-1")); // trimmed
    // The button's fill fades as well. Its end value is white at alpha BF, 191 of 255 or about 75
    // percent, against opaque white when idle.
    shown.h.clock().advance(200ms);
    QCOMPARE(Access::button(screen).fillColor(), QColor::fromRgba(0xBFFFFFFF));

    // Enter and taps do nothing while the check runs.
    QTest::keyClick(&Access::field(screen).editor(), Qt::Key_Return);
    tap(&Access::button(screen));
    // Real time for a wrongly sent second request to arrive. Without this wait the count below
    // could still be 1 just because the request was on its way.
    QTest::qWait(100);
    QCOMPARE(shown.h.server.requests().size(), 1);
    // The single "heavy" belongs to the first submit: the ignored Enter and tap must not be felt
    // either. The scale of 1.0 below shows that a busy button does not shrink under a press.
    QCOMPARE(shown.h.core.haptics.taps, QStringList{QStringLiteral("heavy")});
    QCOMPARE(Access::button(screen).scale(), 1.0);
}

void AuthScreenTest::invalidWithoutAMessageShowsOnlyTheLine()
{
    Shown shown;
    Access::setDetail(*shown.screen, std::nullopt);
    QCOMPARE(Access::caption(*shown.screen), invalidCaption);
    // A detail that is present but empty must look the same as no detail. Joining it blindly would
    // leave a line break and an empty second line under the caption.
    Access::setDetail(*shown.screen, QString());
    QCOMPARE(Access::caption(*shown.screen), invalidCaption);
}

void AuthScreenTest::typingClearsTheRedLookButTheExpiryTextStays()
{
    Shown shown;
    shown.h.server.setResponse(ScriptedResponse::withStatus(403));
    shown.submitWith(QStringLiteral("old"));
    QVERIFY(shown.waitForAnswer());
    AuthScreen &screen = *shown.screen;
    QCOMPARE(Access::captionColor(screen), red);

    shown.h.clock().advance(500ms);
    // One typed character takes back the red look at once, although the 2500 ms timer is still
    // running. The expiry text is kept, now dim, because the user needs it to know why a new key
    // is wanted.
    shown.type(QStringLiteral("x"));
    QVERIFY(!Access::error(screen));
    QCOMPARE(Access::caption(screen), expiredCaption);
    QCOMPARE(Access::captionColor(screen), dim);
    shown.h.clock().advance(240ms);
    QCOMPARE(Access::field(screen).borderColor(), QColor::fromRgba(0x16BF5AF2));

    // Typing neither stopped nor restarted the timer: 500 + 240 + 1760 = 2500, counted from the
    // answer and not from the key press.
    shown.h.clock().advance(1760ms); // 2500 ms after the answer
    QCOMPARE(Access::caption(screen), idleCaption);
}

void AuthScreenTest::aSecondErrorCanLoseItsRedLookEarly()
{
    Shown shown;
    shown.h.server.setResponse(ScriptedResponse::withStatus(404));
    shown.submitWith(QStringLiteral("wrong"));
    QVERIFY(shown.waitForAnswer());
    AuthScreen &screen = *shown.screen;
    const QString withDetail = Access::caption(screen);
    QVERIFY(withDetail.startsWith(invalidCaption + QLatin1Char('\n')));

    // 3 s later an empty submit: red again, the earlier diagnostic still under the line.
    shown.h.clock().advance(3000ms);
    // An empty submit is refused without a request and does not touch the stored detail, so the
    // caption is again the two-line text of the first error and not the bare line an empty key
    // gives on a fresh screen.
    shown.submitWith(QString());
    QVERIFY(Access::error(screen));
    QCOMPARE(Access::caption(screen), withDetail);

    // The first error's 4 s timer ends the second one's red look, 200 ms before its own.
    shown.h.clock().advance(1010ms);
    // The first timer is due at 4000 ms and the clock now stands at 3000 + 1010 = 4010. The second
    // is due at 3000 + 1200 = 4200, which the 300 ms step below passes at 4310.
    QVERIFY(!Access::error(screen));
    QCOMPARE(Access::caption(screen), idleCaption);
    shown.h.clock().advance(300ms); // the second timer finds nothing left to clear
    QCOMPARE(Access::caption(screen), idleCaption);
}

void AuthScreenTest::shakeWalksItsStretches()
{
    Shown shown;
    AuthScreen &screen = *shown.screen;
    // The resting position has to be read before the submit, since the shake moves the field
    // itself and each frame is compared with this value.
    const int restX = Access::field(screen).x();
    shown.submitWith(QString());
    QList<double> offsets;
    // 26 steps of 16 ms make 416 ms, a little more than the shake's 380 ms, so the last samples
    // are taken at rest.
    for (int i = 0; i < 26; ++i) {
        shown.h.clock().advance(16ms);
        offsets << Access::shake(screen);
        // The offset is fractional but a widget's position is whole pixels, hence the rounding: an
        // offset of -7.6 puts the field 8 pixels left of its rest.
        QCOMPARE(Access::field(screen).x(), restX + qRound(offsets.last()));
    }
    const double lowest = *std::min_element(offsets.begin(), offsets.end());
    const double highest = *std::max_element(offsets.begin(), offsets.end());
    // The peak is 8 pixels, but samples 16 ms apart can miss it. The check therefore gives one
    // pixel of room below the peak and none above it.
    QVERIFY2(lowest < -7.0 && lowest >= -8.0, qPrintable(QString::number(lowest)));
    QVERIFY2(highest > 7.0 && highest <= 8.0, qPrintable(QString::number(highest)));
    // Left first, then right, and at rest after 380 ms.
    const auto firstLeft = std::find_if(offsets.begin(), offsets.end(), [](double v) { return v < -1; });
    const auto firstRight = std::find_if(offsets.begin(), offsets.end(), [](double v) { return v > 1; });
    // Iterator order is time order here. The bounds above have already proved that both a left and
    // a right swing exist, so neither search has run to the end of the list.
    QVERIFY(firstLeft < firstRight);
    // Qt's fuzzy comparison leaves no tolerance against 0.0, so the animation has to end at
    // exactly zero and not just near it.
    QCOMPARE(Access::shake(screen), 0.0);
    QCOMPARE(Access::field(screen).x(), restX);
}

void AuthScreenTest::pressShrinksTheButtonAndCancelReleasesIt()
{
    Shown shown;
    SignInButton &button = Access::button(*shown.screen);
    QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, button.rect().center());
    shown.h.clock().advance(120ms);
    QCOMPARE(button.scale(), 0.97);
    // The press began on the button, so the release is still delivered to it, but at a point
    // outside its rectangle. That must count as a change of mind: the scale goes back and nothing
    // is submitted.
    QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(-20, -20)); // outside: cancelled
    shown.h.clock().advance(120ms);
    QCOMPARE(button.scale(), 1.0);
    // The key field is empty, so a submit would have set the error synchronously. Its absence is
    // enough to show that there was none.
    QVERIFY(!Access::error(*shown.screen)); // no submit
}

void AuthScreenTest::botLineOpensTheBot()
{
    Shown shown;
    tap(&Access::botLine(*shown.screen));
    // The expected address is the one in the context's settings when a test does not override it;
    // the list also proves that it was opened only once.
    QCOMPARE(shown.h.linkOpener.opened, QList<QUrl>{QUrl(QStringLiteral("https://t.me/lumiva_test_bot"))});
    QCOMPARE(shown.h.core.haptics.taps, QStringList{QStringLiteral("light")});
}

// The address comes from the environment: only the web and Telegram's app are handed to
// the system; anything else opens nothing, leaves the screen as it is and says why.
void AuthScreenTest::botLineOpensOnlyTheWebAndTelegram_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opens");
    QTest::newRow("https") << "https://t.me/lumiva_bot?start=a" << true;
    // Schemes are case-insensitive and QUrl stores them in lower case, so capitals must not lead
    // to a refusal.
    QTest::newRow("https in capitals") << "HTTPS://T.ME/lumiva_bot" << true;
    QTest::newRow("Telegram's app") << "tg://resolve?domain=lumiva_bot" << true;
    QTest::newRow("plain http") << "http://t.me/lumiva_bot" << false;
    QTest::newRow("a local file") << "file:///C:/Windows/System32/calc.exe" << false;
    QTest::newRow("a share") << "file://attacker/share/run.exe" << false;
    QTest::newRow("a sign-in link") << "duvozedad://auth?token=someone-elses-key" << false;
    QTest::newRow("a program's own scheme") << "ms-settings:network-proxy" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    // The scheme has to match as a whole; a check on its last letters would let this one through.
    QTest::newRow("a scheme that ends in tg") << "xtg://resolve" << false;
    // Without a scheme the text parses as a relative path, so there is no scheme to accept.
    QTest::newRow("relative") << "t.me/lumiva_bot" << false;
    QTest::newRow("does not parse") << "https://exa mple.org/%zz" << false;
}

void AuthScreenTest::botLineOpensOnlyTheWebAndTelegram()
{
    QFETCH(QString, address);
    QFETCH(bool, opens);
    Shown shown;
    // The screen already exists when the setting changes, so the rows that open prove that the
    // address is read at the tap and not when the screen is built.
    shown.h.context->settings.botUrl = address;
    // This must be registered before the tap that causes the warning. It is also a check: Qt Test
    // fails the row if the announced message does not come. The pattern fixes only the start of
    // the text and leaves the reason open.
    if (!opens)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^lumiva-vpn: the bot link is not opened: ")));
    tap(&Access::botLine(*shown.screen));
    QCOMPARE(shown.h.linkOpener.opened.size(), opens ? 1 : 0);
    // QUrl lowers the case of scheme and host, so the row in capitals compares equal to what was
    // opened.
    if (opens)
        QCOMPARE(shown.h.linkOpener.opened.first(), QUrl(address, QUrl::StrictMode));
    QCOMPARE(Access::caption(*shown.screen), idleCaption);
}

void AuthScreenTest::signInReplacesTheAccessKeyPage_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::newRow("active subscription") << true;
    // A dropped connection says nothing against the key, so the user is let in with it and the
    // links have to be fetched later.
    QTest::newRow("server unreachable: the key is accepted") << false;
}

void AuthScreenTest::signInReplacesTheAccessKeyPage()
{
    QFETCH(bool, reachable);
    Shown shown;
    if (reachable)
        shown.h.server.setResponse(ScriptedResponse::ok(subscription));
    else
        shown.h.server.setResponse(ScriptedResponse::dropConnection());
    // Becomes null when the page is deleted, which the plain pointer in the fixture could not
    // show.
    QPointer<AuthScreen> authPage = shown.screen;

    // A whole subscription link is typed here, with a slash at its end. Only its last path
    // segment, "key-42", may be stored and handed to the controller.
    shown.type(QStringLiteral("https://panel.example/sub/key-42/"));
    QTest::keyClick(&Access::field(*shown.screen).editor(), Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return shown.h.page<MainScreen>() != nullptr; }, 5000));

    QCOMPARE(shown.h.pages->count(), 1); // no way back to the access-key page
    // The count is already 1 while the transition still runs, so the outgoing page has left the
    // stack before its animation is over. Its deletion is checked only after settling.
    QVERIFY(shown.h.pages->isTransitioning());
    shown.h.settle();
    QVERIFY(!shown.h.pages->isTransitioning());
    QVERIFY(!authPage);
    QCOMPARE(shown.h.keyStore->readAccessKey(), std::optional<QString>(QStringLiteral("key-42")));
    QCOMPARE(shown.h.controller().token(), std::optional<QString>(QStringLiteral("key-42")));
    if (reachable) {
        QCOMPARE(shown.h.controller().vlessLink(),
                 std::optional<QString>(QStringLiteral("vless://id@203.0.113.7:443?security=tls#Amsterdam")));
        QCOMPARE(shown.h.controller().awgLink(),
                 std::optional<QString>(QStringLiteral("awg://AAAA#Amsterdam")));
    } else {
        // No links came with the sign-in, so the controller has to ask for them itself, using the
        // key as it was reduced.
        QVERIFY(!shown.h.controller().vlessLink());
        QCOMPARE(shown.h.core.fetchedKeys,
                 QStringList{QStringLiteral("key-42")}); // fetched by the controller
    }
}

void AuthScreenTest::timersDoNothingOnceTheScreenIsGone()
{
    Shown shown;
    // An empty submit starts the shake and the 1200 ms timer without any network, so both are
    // pending when the page is replaced.
    shown.submitWith(QString());
    shown.h.pages->replaceAll(new QWidget);
    // The 2000 ms go well past the 1200 ms timer. A callback that still used the deleted screen
    // would run here and could bring the test down.
    shown.h.settle(2000ms);
    QVERIFY(!shown.h.page<AuthScreen>());
}

void AuthScreenTest::aSignOutThatLeavesTheKeySaysSoUntilTyping()
{
    // The bare harness is used because the access-key page must come from the sign-out itself and
    // not be there from the start.
    ScreenHarness h;
    QVERIFY(h.keyStore->storeAccessKey(QStringLiteral("key-1")));
    h.pages->replaceAll(new QWidget); // the main page, as far as the session is concerned
    h.show();
    {
        // The disk counts as full only while this object lives. The sign-out has to start inside
        // the block for the removal of the key to fail, and the disk is usable again for the rest
        // of the test.
        FullDisk disk;
        TaskScope::launch(h.session->signOut());
    }
    AuthScreen *screen = h.page<AuthScreen>();
    QVERIFY(screen);
    // The caption names the reason and the settings file, and warns that the next start will sign
    // in with the key again, because the key is still stored.
    QCOMPARE(Access::caption(*screen),
             QStringLiteral("Ключ не удалось удалить: ") + FullDisk::reason() + QStringLiteral(" (") +
                 h.preferences->fileName() +
                 QStringLiteral("). При следующем запуске вход выполнится с ним снова."));
    QCOMPARE(Access::captionColor(*screen), red);

    QLineEdit &editor = Access::field(*screen).editor();
    editor.setFocus();
    // One character is enough to bring back the idle text, unlike the expiry text, which outlasts
    // typing until its timer.
    QTest::keyClicks(&editor, QStringLiteral("k"));
    QCOMPARE(Access::caption(*screen), idleCaption);
    QCOMPARE(Access::captionColor(*screen), dim);
}

void AuthScreenTest::aStoredKeyTheServiceRefusesLandsHereWithTheReason()
{
    // An earlier run stored the key; at this start the service answers 404 for it.
    ScreenHarness h({420, 780}, [](ScreenHarness &at) {
        // The key and the scripted answer are prepared in the harness's set-up function, so they
        // are in place before the pages are shown below.
        QVERIFY(at.keyStore->storeAccessKey(QStringLiteral("K0")));
        at.core.subscription =
            SubResult::failure(SubStatus::invalid, QStringLiteral("203.0.113.9:443 → HTTP 404"));
        // Holds the answer back, so that the main page can be seen before the refusal arrives.
        at.core.holdFetches = true;
    });
    session_pages::show(*h.context);
    h.show();
    h.settle();
    QVERIFY(h.page<MainScreen>()); // signed in, until the answer comes

    // Releases the held fetch. The refusal then replaces the main page, and the page count of 1
    // shows that there is no way back to it.
    h.core.fetchGate.resumeAll(true);
    h.settle();
    AuthScreen *screen = h.page<AuthScreen>();
    QVERIFY(screen);
    QCOMPARE(h.pages->count(), 1);
    const QString caption = Access::caption(*screen);
    QCOMPARE(caption, QStringLiteral("Сохранённый ключ не принят (203.0.113.9:443 → HTTP 404). "
                                     "Введите новый ключ из Telegram-бота."));
    QVERIFY(caption.contains(QStringLiteral("ключ не принят")));
    QCOMPARE(Access::captionColor(*screen), red);
    // The refused key is gone from the store as well as from the controller; otherwise the next
    // start would sign in with it and be refused again.
    QVERIFY(!h.keyStore->readAccessKey());
    QVERIFY(!h.controller().token());
    // It stays until the user types.
    h.settle(10s);
    QCOMPARE(Access::caption(*screen), caption);
    Access::field(*screen).editor().setFocus();
    QTest::keyClicks(&Access::field(*screen).editor(), QStringLiteral("k"));
    QCOMPARE(Access::caption(*screen), idleCaption);
}

void AuthScreenTest::aTunnelUnderThePageIsSaidAndCanBeStopped()
{
    Shown shown;
    ScreenHarness &h = shown.h;
    const TunnelNotice &line = Access::tunnelLine(*shown.screen);
    GlassTextButton &stop = Access::disconnectButton(*shown.screen);
    QVERIFY(!line.isVisible());
    QVERIFY(!stop.isVisible());

    // A tunnel comes up under the page (a session that ended left it, or an earlier run).
    h.controller().setEngine(EngineType::bunkerVless);
    // The links have to be loaded before the token is dropped: the connect that follows has no
    // session any more but still finds its location, Frankfurt, among them.
    h.controller().initWithToken(QStringLiteral("key"), std::nullopt, std::nullopt, std::nullopt,
                                 sample_links::threeLinks());
    h.controller().invalidateToken();
    TaskScope::launch(h.controller().connect());
    VirtualClock::settle();
    QVERIFY(line.isVisible());
    QCOMPARE(line.text(), QStringLiteral("VPN включён: подключаемся к Frankfurt…"));
    QVERIFY(stop.isVisible());
    h.clock().advance(1s);
    h.core.send(QStringLiteral("connecting"));
    h.core.send(QStringLiteral("connected"));
    // Only the beginning is fixed, so what the line adds after the location may change without
    // breaking this test.
    QVERIFY2(line.text().startsWith(QStringLiteral("VPN включён: защищено через Frankfurt")),
             qPrintable(line.text()));
    // A screen reader has to hear the current state, so the accessible name must follow each
    // change of the text.
    QCOMPARE(line.accessibleName(), line.text());
    QCOMPARE(stop.accessibleName(), QStringLiteral("Отключить VPN"));
    QCOMPARE(stop.cursor().shape(), Qt::PointingHandCursor);
    // Between "Войти" and the bot's line, inside the window.
    QVERIFY(line.geometry().top() > Access::button(*shown.screen).geometry().bottom());
    QVERIFY(stop.geometry().bottom() < Access::botLine(*shown.screen).geometry().top());

    // Its stop is the user's disconnect.
    h.core.runner->calls.clear();
    // The recorded calls were cleared just before, so the list below holds only what this tap
    // caused: one stop and no new start.
    tap(&stop);
    VirtualClock::settle();
    QCOMPARE(h.core.runner->calls, QStringList{QStringLiteral("stopProtecting")});
    QCOMPARE(h.controller().status(), VpnStatus::disconnecting);
    QCOMPARE(line.text(), QStringLiteral("Отключаем VPN…"));
    // The button goes as soon as the disconnect begins, so it cannot be asked for twice. The line
    // stays until the tunnel is really down.
    QVERIFY(!stop.isVisible());
    h.settle();
    QCOMPARE(h.controller().status(), VpnStatus::disconnected);
    QVERIFY(!line.isVisible());
}

void AuthScreenTest::aTunnelLineFitsTheSmallestWindow()
{
    ScreenHarness h({360, 640});
    // The tunnel is up before the screen exists, so no change of state will reach the screen
    // later. It has to read the controller's state when it is built.
    h.core.send(QStringLiteral("connecting"));
    h.core.send(QStringLiteral("connected"));
    auto *screen = new AuthScreen(*h.context);
    h.pages->replaceAll(screen);
    h.show();
    h.settle();
    const TunnelNotice &line = Access::tunnelLine(*screen);
    QVERIFY(line.isVisible());
    // No subscription was loaded in this test, so there is no location to name and the text ends
    // after the state.
    QCOMPARE(line.text(), QStringLiteral("VPN включён: защищено"));
    // The list is in the expected order from top to bottom, because the loop compares each entry
    // with the one before it. A widget added to the screen belongs at its place in this order.
    const QList<QRect> column{Access::field(*screen).geometry(),
                              Access::button(*screen).geometry(),
                              line.geometry(),
                              Access::disconnectButton(*screen).geometry(),
                              Access::botLine(*screen).geometry(),
                              Access::versionLine(*screen).geometry()};
    for (qsizetype i = 0; i < column.size(); ++i) {
        QVERIFY2(screen->rect().contains(column[i]), qPrintable(QString::number(i)));
        // QRect::bottom() is the last row inside the rectangle: one that starts at 100 and is 50
        // high ends at 149, so a neighbour starting at 150 may touch it.
        if (i > 0)
            QVERIFY2(column[i].top() >= column[i - 1].bottom(), qPrintable(QString::number(i)));
    }
}

// Widgets need a QApplication, which this macro creates when Qt Widgets is linked. The class with
// Q_OBJECT is defined in a source file, so its moc output has to be included after it.
QTEST_MAIN(AuthScreenTest)
#include "auth_screen_test.moc"
