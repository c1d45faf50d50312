// Who may steer the machine's one engine: a table of callers against owners, with Linux
// uids (at a seat, in the service's group, system accounts) and Windows SIDs, sessions
// and integrity levels.
#include "service/caller_policy.h"

#include <QTest>

using caller_policy::Access;
using caller_policy::Decision;
using caller_policy::Request;
using Integrity = CallerIdentity::Integrity;

Q_DECLARE_METATYPE(CallerIdentity)
Q_DECLARE_METATYPE(std::optional<CallerIdentity>)
Q_DECLARE_METATYPE(Request)
Q_DECLARE_METATYPE(Access)

namespace {

// A person's account, signed in at a seat unless told otherwise.
CallerIdentity linuxUser(int uid, bool interactive = true, bool serviceGroup = false)
{
    return {.account = QString::number(uid),
            .accountName = uid == 0 ? QStringLiteral("root") : QStringLiteral("user%1").arg(uid),
            .administrator = uid == 0,
            .systemAccount = uid < 1000 || uid == 65534,
            .interactive = interactive,
            .serviceGroup = serviceGroup,
            .pid = 4000 + uid};
}

CallerIdentity windowsUser(const QString &rid, qint64 session, Integrity integrity = Integrity::medium,
                           bool administrator = false)
{
    return {.account = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-") + rid,
            .accountName = QStringLiteral("PC\\u") + rid,
            .session = session,
            .integrity = integrity,
            .administrator = administrator,
            .interactive = true,
            .pid = 9000};
}

} // namespace

class CallerPolicyTest : public QObject {
    Q_OBJECT

private slots:
    void decide_data()
    {
        QTest::addColumn<CallerIdentity>("caller");
        QTest::addColumn<std::optional<CallerIdentity>>("owner");
        QTest::addColumn<Request>("request");
        QTest::addColumn<Access>("access");
        QTest::addColumn<QString>("reason");

        const std::optional<CallerIdentity> nobody;
        const CallerIdentity alice = linuxUser(1000);
        const CallerIdentity bob = linuxUser(1001);
        const CallerIdentity winAlice = windowsUser(QStringLiteral("1001"), 1);

        // Nobody holds the engine: whoever takes it routes the whole machine.
        QTest::newRow("linux: idle, a user at a seat")
            << bob << nobody << Request::control << Access::allow << QString();
        QTest::newRow("linux: idle, a user in the service's group")
            << linuxUser(1001, false, true) << nobody << Request::control << Access::allow << QString();
        QTest::newRow("linux: idle, root")
            << linuxUser(0, false) << nobody << Request::control << Access::allow << QString();
        QTest::newRow("linux: idle, a user with neither a seat nor the group")
            << linuxUser(1001, false) << nobody << Request::control << Access::deny
            << QStringLiteral("the caller has no active session on a seat and is not in the service's group");
        QTest::newRow("linux: idle, nobody, even at a seat and in the group")
            << linuxUser(65534, true, true) << nobody << Request::control << Access::deny
            << QStringLiteral("a system account never steers the engine");
        QTest::newRow("linux: idle, a daemon's account in the group")
            << linuxUser(998, false, true) << nobody << Request::control << Access::deny
            << QStringLiteral("a system account never steers the engine");
        QTest::newRow("linux: a system account may look")
            << linuxUser(65534, false) << nobody << Request::observe << Access::allow << QString();
        QTest::newRow("linux: a system account hears whose the engine is")
            << linuxUser(65534, false) << std::optional(alice) << Request::control << Access::busy
            << QStringLiteral("user1000");
        QTest::newRow("linux: the owner keeps its engine after leaving the seat")
            << linuxUser(1000, false) << std::optional(alice) << Request::control << Access::allow
            << QString();
        QTest::newRow("linux: the owner again")
            << alice << std::optional(alice) << Request::control << Access::allow << QString();
        QTest::newRow("linux: another uid is busy")
            << bob << std::optional(alice) << Request::control << Access::busy << QStringLiteral("user1000");
        QTest::newRow("linux: another uid may look")
            << bob << std::optional(alice) << Request::observe << Access::allow << QString();
        QTest::newRow("linux: root takes over") << linuxUser(0) << std::optional(alice) << Request::control
                                                << Access::takeOver << QStringLiteral("user1000");
        QTest::newRow("linux: same name, other uid")
            << CallerIdentity{.account = QStringLiteral("1002"),
                              .accountName = QStringLiteral("user1000"),
                              .interactive = true,
                              .pid = 1}
            << std::optional(alice) << Request::control << Access::busy << QStringLiteral("user1000");
        QTest::newRow("linux: no account is never let in")
            << CallerIdentity{} << nobody << Request::observe << Access::deny
            << QStringLiteral("the caller's account is unknown");

        QTest::newRow("windows: idle, an interactive user")
            << winAlice << nobody << Request::control << Access::allow << QString();
        QTest::newRow("windows: same account, same session")
            << winAlice << std::optional(winAlice) << Request::control << Access::allow << QString();
        QTest::newRow("windows: same account, another session (RDP) is busy")
            << windowsUser(QStringLiteral("1001"), 2) << std::optional(winAlice) << Request::control
            << Access::busy << QStringLiteral("PC\\u1001");
        QTest::newRow("windows: another account, fast user switching")
            << windowsUser(QStringLiteral("1002"), 2) << std::optional(winAlice) << Request::control
            << Access::busy << QStringLiteral("PC\\u1001");
        QTest::newRow("windows: an elevated administrator takes over")
            << windowsUser(QStringLiteral("500"), 3, Integrity::high, true) << std::optional(winAlice)
            << Request::control << Access::takeOver << QStringLiteral("PC\\u1001");
        QTest::newRow("windows: a high-integrity caller that is no administrator is busy")
            << windowsUser(QStringLiteral("1002"), 2, Integrity::high) << std::optional(winAlice)
            << Request::control << Access::busy << QStringLiteral("PC\\u1001");
        QTest::newRow("windows: low integrity, even the owner")
            << windowsUser(QStringLiteral("1001"), 1, Integrity::low) << std::optional(winAlice)
            << Request::control << Access::deny << QStringLiteral("the caller runs below medium integrity");
        QTest::newRow("windows: untrusted may not even look")
            << windowsUser(QStringLiteral("1003"), 1, Integrity::untrusted) << nobody << Request::observe
            << Access::deny << QStringLiteral("the caller runs below medium integrity");
        QTest::newRow("windows: low integrity administrator")
            << windowsUser(QStringLiteral("500"), 1, Integrity::low, true) << nobody << Request::control
            << Access::deny << QStringLiteral("the caller runs below medium integrity");
        QTest::newRow("windows: SYSTEM with nobody owning")
            << CallerIdentity{.account = QStringLiteral("S-1-5-18"),
                              .accountName = QStringLiteral("NT AUTHORITY\\SYSTEM"),
                              .session = 0,
                              .integrity = Integrity::system,
                              .administrator = true,
                              .pid = 4}
            << nobody << Request::control << Access::allow << QString();
    }

    void decide()
    {
        QFETCH(CallerIdentity, caller);
        QFETCH(std::optional<CallerIdentity>, owner);
        QFETCH(Request, request);
        QFETCH(Access, access);
        QFETCH(QString, reason);
        QCOMPARE(caller_policy::decide(caller, owner, request), (Decision{access, reason}));
    }
};

QTEST_GUILESS_MAIN(CallerPolicyTest)
#include "caller_policy_test.moc"
