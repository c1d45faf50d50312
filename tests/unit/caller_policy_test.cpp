// Who may steer the machine's one engine: a table of callers against owners, with Linux
// uids and Windows SIDs, sessions and integrity levels.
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

CallerIdentity linuxUser(int uid)
{
    return {QString::number(uid),
            uid == 0 ? QStringLiteral("root") : QStringLiteral("user%1").arg(uid),
            -1,
            Integrity::medium,
            uid == 0,
            4000 + uid};
}

CallerIdentity windowsUser(const QString &rid, qint64 session, Integrity integrity = Integrity::medium,
                           bool administrator = false)
{
    return {QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-") + rid,
            QStringLiteral("PC\\u") + rid,
            session,
            integrity,
            administrator,
            9000};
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

        QTest::newRow("linux: nobody owns it")
            << bob << nobody << Request::control << Access::allow << QString();
        QTest::newRow("linux: the owner again")
            << alice << std::optional(alice) << Request::control << Access::allow << QString();
        QTest::newRow("linux: another uid is busy")
            << bob << std::optional(alice) << Request::control << Access::busy << QStringLiteral("user1000");
        QTest::newRow("linux: another uid may look")
            << bob << std::optional(alice) << Request::observe << Access::allow << QString();
        QTest::newRow("linux: root takes over") << linuxUser(0) << std::optional(alice) << Request::control
                                                << Access::takeOver << QStringLiteral("user1000");
        QTest::newRow("linux: same name, other uid")
            << CallerIdentity{QStringLiteral("1002"),
                              QStringLiteral("user1000"),
                              -1,
                              Integrity::medium,
                              false,
                              1}
            << std::optional(alice) << Request::control << Access::busy << QStringLiteral("user1000");
        QTest::newRow("linux: no account is never let in")
            << CallerIdentity{} << nobody << Request::observe << Access::deny
            << QStringLiteral("the caller's account is unknown");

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
            << CallerIdentity{QStringLiteral("S-1-5-18"),
                              QStringLiteral("NT AUTHORITY\\SYSTEM"),
                              0,
                              Integrity::system,
                              true,
                              4}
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
