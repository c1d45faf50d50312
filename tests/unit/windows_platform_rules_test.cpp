// What the Windows platform files decide, built from plain values so that it runs
// here: the names through which one session's starts find each other, the command
// that starts the client at login, when a start registers the sign-in scheme, who may
// open the engine service's pipe, whom a client trusts to serve it, and what the service
// takes for its own files.
#include "platform/admin_only_rules.h"
#include "platform/autostart.h"
#include "platform/autostart_run_value.h"
#include "platform/instance_socket.h"
#include "platform/pipe_server_rules.h"
#include "platform/scheme_registration.h"
#include "service/pipe_rules.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(scheme_registration::Action)
Q_DECLARE_METATYPE(CallerIdentity::Integrity)
Q_DECLARE_METATYPE(std::vector<admin_only_rules::Entry>)

namespace {

const QString alice = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1001");
const QString bob = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1002");

} // namespace

class WindowsPlatformRulesTest : public QObject {
    Q_OBJECT
private slots:
    // Pipe names are machine-wide: one per account and session. A "Local\" mutex lives
    // in its session already: one per account there.
    void sessionNames()
    {
        const QStringList pipes{instance_socket::pipeNameFor(alice, 1),
                                instance_socket::pipeNameFor(alice, 2), instance_socket::pipeNameFor(bob, 1),
                                instance_socket::pipeNameFor(bob, 2)};
        QCOMPARE(QSet<QString>(pipes.cbegin(), pipes.cend()).size(), 4);
        QCOMPARE(instance_socket::pipeNameFor(alice, 1), instance_socket::pipeNameFor(alice, 1));
        for (const QString &pipe : pipes) {
            QVERIFY(!pipe.contains(u'\\')); // Qt puts it under \\.\pipe\ itself
            QVERIFY(pipe.size() < 256);
        }
        QVERIFY(instance_socket::pipeNameFor(alice, 1).contains(alice));

        QCOMPARE(instance_socket::mutexNameFor(alice), QStringLiteral("Local\\lumiva-vpn-") + alice);
        QVERIFY(instance_socket::mutexNameFor(alice) != instance_socket::mutexNameFor(bob));
        QCOMPARE(instance_socket::mutexNameFor(alice).count(u'\\'), 1); // only the namespace's

        // Without the account there is no name another account could not also build.
        QCOMPARE(instance_socket::pipeNameFor({}, 1), QString());
        QCOMPARE(instance_socket::mutexNameFor({}), QString());
    }

    // The Run value starts exactly the running executable, wherever it lies, and hands
    // it --hidden: read back the way the scheme's command is, the program is whole.
    void startAtLoginCommand_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("command");
        QTest::newRow("Program Files") << "C:\\Program Files\\Lumiva VPN\\lumiva-vpn.exe"
                                       << "\"C:\\Program Files\\Lumiva VPN\\lumiva-vpn.exe\" --hidden";
        QTest::newRow("no space, quoted all the same") << "D:\\Lumiva\\lumiva-vpn.exe"
                                                       << "\"D:\\Lumiva\\lumiva-vpn.exe\" --hidden";
        // A REG_SZ value is not expanded and no shell reads it: % & ^ stay as they are.
        QTest::newRow("shell characters") << "C:\\Users\\a&b\\100%\\x^y\\lumiva-vpn.exe"
                                          << "\"C:\\Users\\a&b\\100%\\x^y\\lumiva-vpn.exe\" --hidden";
        QTest::newRow("Cyrillic") << "C:\\Users\\Пётр\\Lumiva VPN\\lumiva-vpn.exe"
                                  << "\"C:\\Users\\Пётр\\Lumiva VPN\\lumiva-vpn.exe\" --hidden";
        QTest::newRow("network share") << "\\\\server\\apps\\lumiva-vpn.exe"
                                       << "\"\\\\server\\apps\\lumiva-vpn.exe\" --hidden";
    }

    void startAtLoginCommand()
    {
        QFETCH(QString, executable);
        QFETCH(QString, command);
        QCOMPARE(autostart_run_value::commandFor(executable), command);
        QCOMPARE(scheme_registration::programOf(command), executable);
        QCOMPARE(autostart_run_value::name(), QStringLiteral("Lumiva VPN"));
    }

    void programOfACommand_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("program");
        QTest::newRow("quoted") << "\"C:\\Program Files\\Lumiva VPN\\lumiva-vpn.exe\" \"%1\""
                                << "C:\\Program Files\\Lumiva VPN\\lumiva-vpn.exe";
        QTest::newRow("bare") << "C:\\Lumiva\\lumiva-vpn.exe \"%1\""
                              << "C:\\Lumiva\\lumiva-vpn.exe";
        QTest::newRow("leading space") << "  \"C:\\a b\\c.exe\" %1"
                                       << "C:\\a b\\c.exe";
        QTest::newRow("unclosed quote") << "\"C:\\a b\\c.exe %1"
                                        << "";
        QTest::newRow("empty") << ""
                               << "";
        const QString written =
            scheme_registration::commandFor(QStringLiteral("D:\\Portable Lumiva\\lumiva-vpn.exe"));
        QTest::newRow("what a portable copy writes") << written << "D:\\Portable Lumiva\\lumiva-vpn.exe";
    }

    void programOfACommand()
    {
        QFETCH(QString, command);
        QFETCH(QString, program);
        QCOMPARE(scheme_registration::programOf(command), program);
    }

    // The installer's registration for the machine is never written over; a copy
    // started from anywhere registers itself for its user only where none works; the
    // installed client takes its user's links back from any other copy.
    void schemeRegistration_data()
    {
        using Action = scheme_registration::Action;
        QTest::addColumn<std::optional<QString>>("machine");
        QTest::addColumn<std::optional<QString>>("user");
        QTest::addColumn<QString>("self");
        QTest::addColumn<scheme_registration::Action>("action");
        const std::optional<QString> none;
        const QString installedClient = "C:\\Program Files\\Lumiva VPN\\lumiva-vpn.exe";
        const QString portableClient = "D:\\Lumiva\\lumiva-vpn.exe";
        const std::optional<QString> installed = scheme_registration::commandFor(installedClient);
        const std::optional<QString> portable = scheme_registration::commandFor(portableClient);
        const std::optional<QString> moved = scheme_registration::commandFor("E:\\gone\\lumiva-vpn.exe");
        QTest::newRow("nothing registered: a portable copy")
            << none << none << portableClient << Action::writeUser;
        QTest::newRow("the installer's") << installed << none << installedClient << Action::none;
        QTest::newRow("the installer's, seen from a portable copy")
            << installed << none << portableClient << Action::none;
        QTest::newRow("another working copy's, for the user")
            << none << portable << installedClient << Action::none;
        QTest::newRow("a working copy's beside the installer's, seen from that copy")
            << installed << portable << portableClient << Action::none;
        QTest::newRow("an older copy's hides the installer's from the installed client")
            << installed << portable << installedClient << Action::removeUser;
        QTest::newRow("the installed client's own, spelt otherwise")
            << installed
            << std::optional<QString>(
                   scheme_registration::commandFor("c:/program files/lumiva vpn/LUMIVA-VPN.EXE"))
            << installedClient << Action::none;
        QTest::newRow("a moved copy's: this one takes over")
            << none << moved << portableClient << Action::writeUser;
        QTest::newRow("a moved copy's hides the installer's")
            << installed << moved << portableClient << Action::removeUser;
        QTest::newRow("the installer's, uninstalled without cleaning up")
            << moved << none << portableClient << Action::writeUser;
        QTest::newRow("an empty user key")
            << installed << std::optional<QString>(QString()) << portableClient << Action::removeUser;
        QTest::newRow("an empty machine key")
            << std::optional<QString>(QString()) << none << portableClient << Action::writeUser;
    }

    void schemeRegistration()
    {
        QFETCH(std::optional<QString>, machine);
        QFETCH(std::optional<QString>, user);
        QFETCH(QString, self);
        QFETCH(scheme_registration::Action, action);
        const auto exists = [](const QString &program) {
            return !program.startsWith(QLatin1String("E:\\gone"));
        };
        QCOMPARE(scheme_registration::decide(machine, user, self, exists), action);
    }

    // The pipe's owner is the service's account, and its DACL, ACE by ACE: only the
    // service's own accounts may put up instances of it, interactive users may talk
    // through it, and network logons are kept out first.
    void pipeSecurityDescriptor()
    {
        // FILE_CREATE_PIPE_INSTANCE (also FILE_APPEND_DATA), WRITE_DAC, WRITE_OWNER.
        constexpr quint32 forbidden = 0x4 | 0x40000 | 0x80000;
        const QString sddl = pipe_rules::securityDescriptor(pipe_server_rules::localSystem);
        const QString dacl = QStringLiteral("O:S-1-5-18D:P");
        QVERIFY2(sddl.startsWith(dacl), qPrintable(sddl));
        const QRegularExpression aceFormat(QStringLiteral("\\(([AD]);;(\\w+);;;(\\w+)\\)"));
        QStringList aces;
        QString rest = sddl.mid(dacl.size());
        for (const QRegularExpressionMatch &ace : aceFormat.globalMatch(rest)) {
            aces << ace.captured(1) + u' ' + ace.captured(3) + u' ' + ace.captured(2);
            rest.remove(ace.captured(0));
        }
        QVERIFY2(rest.isEmpty(), qPrintable(sddl));
        QCOMPARE(aces.size(), 4);
        QCOMPARE(aces.mid(0, 3), QStringList({"D NU GA", "A SY GA", "A BA GA"}));
        const QStringList interactive = aces.at(3).split(u' ');
        QCOMPARE(interactive.mid(0, 2), QStringList({"A", "IU"}));
        bool isNumber = false;
        const quint32 rights = interactive.at(2).toUInt(&isNumber, 16);
        QVERIFY2(isNumber, qPrintable(interactive.at(2)));
        QCOMPARE(rights & forbidden, 0u);
        // Whatever a client asks for is granted, and a client can talk: read, write, wait.
        QCOMPARE(rights & pipe_rules::clientAccess, pipe_rules::clientAccess);
        QCOMPARE(pipe_rules::clientAccess & (0x1 | 0x2 | 0x100000), quint32(0x1 | 0x2 | 0x100000));
    }

    // A client speaks to the machine's pipe only when LocalSystem serves it, read from
    // the server process's token or, where a standard user may not read that, from the
    // pipe's owner; a pipe the user's own environment named may also be served by the
    // user's own account. Nobody else: not another user, not an unreadable server.
    void pipeServerTrust_data()
    {
        using pipe_server_rules::localSystem;
        QTest::addColumn<QString>("pipe");
        QTest::addColumn<QString>("processAccount");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<bool>("trusted");
        const QString machine = pipe_server_rules::machinePipe;
        const QString test = QStringLiteral("LumivaTest-1a2b");
        QTest::newRow("the service, both read") << machine << localSystem << localSystem << true;
        QTest::newRow("the service, its token closed to this user") << machine << "" << localSystem << true;
        QTest::newRow("the service, its owner unread") << machine << localSystem << "" << true;
        QTest::newRow("the name in other letters") << "lumivavpn" << localSystem << localSystem << true;
        QTest::newRow("another user's squatter") << machine << bob << bob << false;
        QTest::newRow("another user's squatter, token closed") << machine << "" << bob << false;
        QTest::newRow("nothing can be read") << machine << ""
                                             << "" << false;
        QTest::newRow("this user's own process") << machine << alice << alice << false;
        QTest::newRow("this user's own, other name in other letters")
            << "LUMIVAVPN" << alice << alice << false;
        QTest::newRow("this user's own, on a test pipe") << test << alice << alice << true;
        QTest::newRow("LocalSystem on a test pipe") << test << localSystem << localSystem << true;
        QTest::newRow("another user on a test pipe") << test << bob << bob << false;
        QTest::newRow("an administrator's owner is not LocalSystem")
            << machine << "" << QStringLiteral("S-1-5-32-544") << false;
    }

    void pipeServerTrust()
    {
        QFETCH(QString, pipe);
        QFETCH(QString, processAccount);
        QFETCH(QString, owner);
        QFETCH(bool, trusted);
        const pipe_server_rules::PipeServer server{pipe, 4242, processAccount, owner, alice};
        const std::optional<QString> refusal = pipe_server_rules::refusal(server);
        QCOMPARE(!refusal, trusted);
        if (refusal) {
            QVERIFY2(refusal->contains(QStringLiteral("\\\\.\\pipe\\") + pipe), qPrintable(*refusal));
            QVERIFY2(refusal->contains(QStringLiteral("4242")), qPrintable(*refusal));
        }
    }

    // sing-box's configuration and the service's log are SYSTEM's and Administrators'
    // alone: an owner other than they or the service itself, who could rewrite the DACL,
    // a DACL that inherits or lets anyone else in, or none at all, and the service does
    // not use them. The service runs as bob here.
    void adminOnlyObjects_data()
    {
        using admin_only_rules::Entry;
        QTest::addColumn<QString>("owner");
        QTest::addColumn<bool>("hasDacl");
        QTest::addColumn<bool>("isProtected");
        QTest::addColumn<std::vector<Entry>>("entries");
        QTest::addColumn<bool>("accepted");
        const QString system = QStringLiteral("S-1-5-18");
        const QString administrators = QStringLiteral("S-1-5-32-544");
        const QString users = QStringLiteral("S-1-5-32-545");
        const std::vector<Entry> ours{{true, system}, {true, administrators}};
        QTest::newRow("as the service makes it") << system << true << true << ours << true;
        QTest::newRow("owned by Administrators") << administrators << true << true << ours << true;
        QTest::newRow("SYSTEM alone") << system << true << true << std::vector<Entry>{{true, system}} << true;
        QTest::newRow("owned by the service's own account") << bob << true << true << ours << true;
        QTest::newRow("owned by another user") << alice << true << true << ours << false;
        QTest::newRow("owner unread") << QString() << true << true << ours << false;
        QTest::newRow("inherits from Program Files") << system << true << false << ours << false;
        QTest::newRow("no DACL") << system << false << true << std::vector<Entry>{} << false;
        QTest::newRow("Users may read")
            << system << true << true << std::vector<Entry>{{true, system}, {true, users}} << false;
        QTest::newRow("one user may write")
            << system << true << true << std::vector<Entry>{{true, administrators}, {true, alice}} << false;
        QTest::newRow("a deny entry")
            << system << true << true << std::vector<Entry>{{false, alice}, {true, system}} << false;
        QTest::newRow("an entry of another kind")
            << system << true << true << std::vector<Entry>{{true, system}, {false, QString()}} << false;
    }

    void adminOnlyObjects()
    {
        QFETCH(QString, owner);
        QFETCH(bool, hasDacl);
        QFETCH(bool, isProtected);
        QFETCH(std::vector<admin_only_rules::Entry>, entries);
        QFETCH(bool, accepted);
        const std::optional<QString> refusal =
            admin_only_rules::refusal({owner, hasDacl, isProtected, entries}, bob);
        QVERIFY2(!refusal == accepted, qPrintable(refusal.value_or(QStringLiteral("accepted"))));
    }

    void integrityFromRid_data()
    {
        using Integrity = CallerIdentity::Integrity;
        QTest::addColumn<quint32>("rid");
        QTest::addColumn<Integrity>("integrity");
        QTest::newRow("untrusted") << 0x0u << Integrity::untrusted;
        QTest::newRow("low") << 0x1000u << Integrity::low;
        QTest::newRow("just below medium") << 0x1fffu << Integrity::low;
        QTest::newRow("medium") << 0x2000u << Integrity::medium;
        QTest::newRow("medium plus") << 0x2100u << Integrity::medium;
        QTest::newRow("high") << 0x3000u << Integrity::high;
        QTest::newRow("system") << 0x4000u << Integrity::system;
        QTest::newRow("protected process") << 0x5000u << Integrity::system;
    }

    void integrityFromRid()
    {
        QFETCH(quint32, rid);
        QFETCH(CallerIdentity::Integrity, integrity);
        QCOMPARE(pipe_rules::integrityOf(rid), integrity);
    }
};

QTEST_GUILESS_MAIN(WindowsPlatformRulesTest)
#include "windows_platform_rules_test.moc"
