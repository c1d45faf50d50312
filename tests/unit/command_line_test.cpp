// The command line on its way to Qt: a start that carries a sign-in link gives Qt the
// program alone, whatever the link smuggled in, and the link is wiped from argv.
#include "platform/command_line.h"
#include "platform/qt_arguments.h"

#include <QTest>
#include <algorithm>
#include <cstring>
#include <vector>

// Pairs argument lists with the part that may reach Qt, and checks every row twice: through the
// static filter keptFrom, and through the argc and argv of a QtArguments built from the same list.
// On systems other than Windows a further slot builds a writable argv of its own, reads it, has
// the links scrubbed and then looks at the raw bytes. The slots share no state, so they can run in
// any order.
class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void whatQtIsGiven_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("kept");
        const QString program = QStringLiteral("C:\\Program Files\\Lumiva VPN\\lumiva-vpn.exe");
        QTest::newRow("no arguments") << QStringList{program} << QStringList{program};
        QTest::newRow("a developer's Qt options") << QStringList{program, "-platform", "offscreen"}
                                                  << QStringList{program, "-platform", "offscreen"};
        QTest::newRow("the autostart start")
            << QStringList{program, "--hidden"} << QStringList{program, "--hidden"};
        QTest::newRow("a link") << QStringList{program, "duvozedad://auth?token=K1"} << QStringList{program};
        // The scheme must match whatever its case, so a link typed in capitals is dropped like the
        // one above.
        QTest::newRow("a link in capitals")
            << QStringList{program, "DUVOZEDAD://auth?token=K1"} << QStringList{program};
        // "%1" in the registered command, filled with duvozedad://auth?token=x" -platform "windows:…
        QTest::newRow("options smuggled in by a quote")
            << QStringList{program,     "duvozedad://auth?token=x",
                           "-platform", "windows:fontengine=freetype",
                           "-plugin",   "evil"}
            << QStringList{program};
        // Here the options come first, so cutting the list at the link would not be enough: one
        // link anywhere after the program drops every other argument.
        QTest::newRow("options before the link")
            << QStringList{program, "-stylesheet", "\\\\host\\share\\a.qss", "duvozedad://auth?token=x"}
            << QStringList{program};
        // Element 0 is not tested for a link. It starts with the scheme here, and the two options
        // after it still survive.
        QTest::newRow("the program's own name is no link")
            << QStringList{"duvozedad:lumiva-vpn", "-platform", "offscreen"}
            << QStringList{"duvozedad:lumiva-vpn", "-platform", "offscreen"};
        // The scheme marks a sign-in link, not the token in the query, so this address is kept.
        QTest::newRow("another scheme") << QStringList{program, "https://example.com/?token=K1"}
                                        << QStringList{program, "https://example.com/?token=K1"};
        QTest::newRow("Cyrillic stays as it is")
            << QStringList{program, "-title", "Ключ"} << QStringList{program, "-title", "Ключ"};
    }

    void whatQtIsGiven()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, kept);
        QCOMPARE(QtArguments::keptFrom(arguments), kept);

        QtArguments qt(arguments);
        QCOMPARE(qt.argc(), int(kept.size()));
        QStringList seen;
        // Each argument is read back from the local 8-bit encoding, so the Cyrillic row also
        // proves that the conversion loses nothing.
        for (int i = 0; i < qt.argc(); ++i)
            seen << QString::fromLocal8Bit(qt.argv()[i]);
        QCOMPARE(seen, kept);
        QCOMPARE(qt.argv()[qt.argc()], nullptr); // argv ends as C's does
    }

#ifndef Q_OS_WIN
    // Linux lists /proc/PID/cmdline from argv itself: every link is overwritten there,
    // in place, and nothing else is touched.
    void linksAreWipedFromArgv()
    {
        // argv will point into these byte arrays, so storage must not grow or change its elements
        // while argv is in use.
        std::vector<QByteArray> storage{"lumiva-vpn", "duvozedad://auth?token=SECRET", "--hidden",
                                        "DUVOZEDAD://auth?token=OTHER"};
        std::vector<char *> argv;
        for (QByteArray &argument : storage)
            argv.push_back(argument.data());
        // The arguments have to be read before the scrub, because the link's text is gone from
        // argv afterwards.
        const QStringList before = command_line::arguments(int(argv.size()), argv.data());
        QCOMPARE(before.value(1), QStringLiteral("duvozedad://auth?token=SECRET"));

        command_line::scrubSignInLinks(int(argv.size()), argv.data());

        QCOMPARE(QByteArray(argv[0]), QByteArray("lumiva-vpn"));
        QCOMPARE(QByteArray(argv[2]), QByteArray("--hidden"));
        // The whole length is checked in storage. Read as a C string, a link with just its first
        // byte cleared would already look empty.
        for (int i : {1, 3})
            QVERIFY(std::all_of(storage[size_t(i)].cbegin(), storage[size_t(i)].cend(),
                                [](char c) { return c == 0; }));
    }
#endif
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
