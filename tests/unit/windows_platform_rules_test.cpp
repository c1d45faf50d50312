// What the Windows platform files decide, built from plain values so that it runs
// here: the names through which one session's starts find each other, the command
// that starts the client at login and when a start registers the sign-in scheme.
#include "platform/autostart.h"
#include "platform/autostart_run_value.h"
#include "platform/instance_socket.h"
#include "platform/scheme_registration.h"

#include <QSet>
#include <QTest>

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(scheme_registration::Action)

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
};

QTEST_GUILESS_MAIN(WindowsPlatformRulesTest)
#include "windows_platform_rules_test.moc"
