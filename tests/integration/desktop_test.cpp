// The client on a real X desktop: its tray icon in a real tray host (trayer), driven by
// real pointer and key events; closing without a tray; the window on small screens at
// the scale factors of common laptops. The client is the demo layout's (the demo engine
// in sing-box's place) against the demo service. And the desktop entry that starts the
// client at login, for a client in a folder of any name.
#include "demo_service_process.h"
#include "platform/autostart.h"
#include "platform/data_protection.h"
#include "process_alive.h"
#include "services/access_key_store.h"
#include "x_display.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// One user on a desktop of their own: an X display (with a tray host when asked), the
// demo service, and the client's configuration, data and runtime directories.
struct Desktop {
    XDisplay display;
    RunningDemoService service;
    QTemporaryDir profile;
    bool ready;

    explicit Desktop(QSize screen, bool withTray = false)
        : display(screen, withTray),
          ready(display.isReady() && service.start())
    {
    }

    // An engine left up on a failure would outlive the test: it goes whatever happens, also
    // one started by a client killed before it could record it. Its command line names its
    // configuration, which lies in this profile's runtime directory.
    ~Desktop()
    {
        const QByteArray runtime = QFile::encodeName(dir(QStringLiteral("runtime")));
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
            bool numeric = false;
            const pid_t pid = pid_t(entry.toInt(&numeric));
            if (numeric && commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains(runtime))
                ::kill(pid, SIGKILL);
        }
    }

    QString dir(const QString &name) const
    {
        const QString path = profile.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    // Starts the demo layout's client here, with `extra` added to its environment.
    bool start(QProcess &client, const QStringList &arguments = {},
               const QMap<QString, QString> &extra = {}) const
    {
        QProcessEnvironment env = display.environment();
        env.insert(QStringLiteral("HOME"), dir(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir(QStringLiteral("data")));
        const QString runtime = dir(QStringLiteral("runtime"));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        for (const QMap<QString, QString> &settings : {service.settings, extra})
            for (auto it = settings.cbegin(); it != settings.cend(); ++it)
                env.insert(it.key(), it.value());
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.setProcessEnvironment(env);
        client.start(QStringLiteral(LUMIVA_DEMO_CLIENT), arguments);
        return client.waitForStarted();
    }

    // Signed in with `key` already, as after an earlier run.
    void storeKey(const QString &key) const
    {
        qputenv("XDG_DATA_HOME", dir(QStringLiteral("data")).toUtf8());
        QSettings preferences(dir(QStringLiteral("config")) + QStringLiteral("/Lumiva/lumiva-vpn.conf"),
                              QSettings::IniFormat);
        AccessKeyStore(preferences, DataProtection::forCurrentUser()).storeAccessKey(key);
    }

    // The engine the client recorded once it reported its tunnel up, as its process id; 0
    // when there is none. One still starting is not taken over by a later run of the client.
    qint64 enginePid() const
    {
        QFile record(dir(QStringLiteral("data")) + QStringLiteral("/Lumiva/lumiva-vpn/engine.json"));
        if (!record.open(QIODevice::ReadOnly))
            return 0;
        const QJsonObject fields = QJsonDocument::fromJson(record.readAll()).object();
        return fields.value(QStringLiteral("started")).toBool()
                   ? fields.value(QStringLiteral("pid")).toInteger()
                   : 0;
    }
};

// The part of the tray host's strip that is not its plain background: the icon.
QRect iconIn(const QImage &strip)
{
    const QRgb background = strip.pixel(2, 2);
    QRect found;
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x)
            if (strip.pixel(x, y) != background)
                found |= QRect(x, y, 1, 1);
    return found;
}

// How many pixels of the icon are drawn in the client's purple.
int purplePixels(const QImage &icon)
{
    int count = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            const QColor c = icon.pixelColor(x, y);
            count += c.red() > 150 && c.blue() > 200 && c.green() < 170;
        }
    return count;
}

// xdotool on `display`: the pointer and the keyboard as the user works them.
void xdotool(const XDisplay &display, const QStringList &arguments)
{
    QProcess tool;
    tool.setProcessEnvironment(display.environment());
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished();
}

// The client's picture in the tray host's strip at the top right, once it is there.
QRect trayIconOn(const XDisplay &display)
{
    const QRect strip(display.size().width() - 120, 0, 120, 28);
    QRect icon;
    // Generous: a sanitizer build starting beside the other tests of a busy machine.
    QDeadlineTimer deadline(60000);
    while ((icon = iconIn(display.grab(strip))).isEmpty() && !deadline.hasExpired())
        QTest::qWait(50);
    return icon.translated(strip.topLeft());
}

// Opens the icon's menu with the pointer and picks an item with the keys.
void pickFromTrayMenu(const XDisplay &display, const QRect &icon, const QString &keys)
{
    xdotool(display, {QStringLiteral("mousemove"), QString::number(icon.center().x()),
                      QString::number(icon.center().y()), QStringLiteral("click"), QStringLiteral("3")});
    QTest::qWait(500);
    xdotool(display, QStringList{QStringLiteral("key")} + keys.split(u' '));
}

// Keeps a picture of the desktop for review, when LUMIVA_SCREENSHOTS_DIR names a folder.
void keep(const QImage &picture, const QString &name)
{
    const QString folder = qEnvironmentVariable("LUMIVA_SCREENSHOTS_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QVERIFY(picture.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

} // namespace

class DesktopTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Lumiva"));
        QCoreApplication::setApplicationName(QStringLiteral("lumiva-vpn"));
    }

    void trayIconFollowsTheStatusAndItsMenuConnectsAndQuits()
    {
        Desktop desktop(QSize(1366, 768), true);
        QVERIFY2(desktop.ready, "Xvfb, trayer and the demo service must start");
        desktop.storeKey(QStringLiteral("lumiva-demo-key"));
        QProcess client;
        QVERIFY(desktop.start(client));

        const QRect icon = trayIconOn(desktop.display);
        QVERIFY(!icon.isEmpty());
        const int purpleWhileDown = purplePixels(desktop.display.grab(icon));

        pickFromTrayMenu(desktop.display, icon, QStringLiteral("Down Return")); // "Подключить"
        QTRY_VERIFY_WITH_TIMEOUT(processAlive(desktop.enginePid()), 20000);
        const qint64 engine = desktop.enginePid();
        // Connected: the shield is filled with the engine's colour.
        QTRY_VERIFY_WITH_TIMEOUT(purplePixels(desktop.display.grab(icon)) > purpleWhileDown + 20, 10000);

        pickFromTrayMenu(desktop.display, icon,
                         QStringLiteral("Up Return")); // quit, which stops the tunnel first
        QVERIFY(client.waitForFinished(5000));
        QCOMPARE(client.exitCode(), 0);
        QVERIFY(!processAlive(engine));
    }

    // With the window away in the tray, the tray says what happens: the close itself (no
    // tunnel is up, so it claims no protection), then the tunnel coming up. The messages
    // appear as balloons under the tray host's strip; LUMIVA_SCREENSHOTS_DIR keeps them.
    void theTraySpeaksWhileTheWindowIsAway()
    {
        Desktop desktop(QSize(1366, 768), true);
        QVERIFY(desktop.ready);
        desktop.storeKey(QStringLiteral("lumiva-demo-key"));
        QProcess client;
        QVERIFY(desktop.start(client));
        const QRect icon = trayIconOn(desktop.display);
        QVERIFY(!icon.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(desktop.display.windowOf(client.processId()).has_value(), 40000);

        const QRect balloons(desktop.display.size().width() - 520, 28, 520, 200);
        QVERIFY(desktop.display.askToClose(client.processId()));
        QTRY_VERIFY_WITH_TIMEOUT(!desktop.display.windowOf(client.processId()), 10000);
        const QImage quiet = desktop.display.grab(balloons);
        QImage closed;
        QTRY_VERIFY_WITH_TIMEOUT((closed = desktop.display.grab(balloons)) != quiet, 10000);
        QTest::qWait(300); // the balloon drawn whole
        closed = desktop.display.grab(balloons);
        keep(closed, QStringLiteral("tray-message-closed"));

        pickFromTrayMenu(desktop.display, icon, QStringLiteral("Down Return")); // "Подключить"
        QTRY_VERIFY_WITH_TIMEOUT(processAlive(desktop.enginePid()), 20000);
        QImage connected;
        QTRY_VERIFY_WITH_TIMEOUT((connected = desktop.display.grab(balloons)) != closed && connected != quiet,
                                 10000);
        QTest::qWait(300); // the balloon drawn whole
        keep(desktop.display.grab(balloons), QStringLiteral("tray-message-connected"));

        pickFromTrayMenu(desktop.display, icon, QStringLiteral("Up Return")); // quit
        QVERIFY(client.waitForFinished(5000));
    }

    void aClientKilledHardFindsItsTunnelAgain()
    {
        Desktop desktop(QSize(1366, 768), true);
        QVERIFY(desktop.ready);
        QProcess first;
        QVERIFY(desktop.start(first, {QStringLiteral("duvozedad://auth?token=lumiva-demo-key")}));
        QTRY_VERIFY_WITH_TIMEOUT(processAlive(desktop.enginePid()), 20000); // signed in and connected
        const qint64 engine = desktop.enginePid();
        QRect icon = trayIconOn(desktop.display);
        QVERIFY(!icon.isEmpty());
        int purpleWhileUp = 0;
        QTRY_VERIFY_WITH_TIMEOUT((purpleWhileUp = purplePixels(desktop.display.grab(icon))) > 20, 10000);

        first.kill(); // as a crash or the end of a session would
        QVERIFY(first.waitForFinished());
        QVERIFY(processAlive(engine));

        QProcess second;
        QVERIFY(desktop.start(second));
        // Connected again with no command: the same engine, taken over, not a second one.
        icon = trayIconOn(desktop.display);
        QVERIFY(!icon.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(purplePixels(desktop.display.grab(icon)) >= purpleWhileUp - 4, 10000);
        QCOMPARE(desktop.enginePid(), engine);

        pickFromTrayMenu(desktop.display, icon, QStringLiteral("Up Return")); // quit
        QVERIFY(second.waitForFinished(5000));
        QVERIFY(!processAlive(engine));
    }

    void withoutATrayCloseEndsTheClientAndTheTunnelStays()
    {
        Desktop desktop(QSize(1366, 768));
        QVERIFY(desktop.ready);
        QProcess client;
        QVERIFY(desktop.start(client, {QStringLiteral("duvozedad://auth?token=lumiva-demo-key")}));
        QTRY_VERIFY_WITH_TIMEOUT(processAlive(desktop.enginePid()), 20000); // signed in and connected
        const qint64 engine = desktop.enginePid();

        QVERIFY(desktop.display.askToClose(client.processId())); // the close button, once
        QVERIFY(client.waitForFinished(10000));
        QCOMPARE(client.exitCode(), 0);
        QVERIFY(processAlive(engine)); // for the next start to take over
    }

    // `exec`: the Exec line's value as written, "<at>" for the folder that holds `folder`;
    // empty when the entry is refused.
    void startAtLoginNamesTheClientWhereverItLies_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "plain"
                               << "<at>/plain/desktop_test --hidden";
        QTest::newRow("blank") << "my apps"
                               << "\"<at>/my apps/desktop_test\" --hidden";
        QTest::newRow("percent") << "100%u"
                                 << "\"<at>/100%%u/desktop_test\" --hidden";
        QTest::newRow("dollar") << "$(id)"
                                << "\"<at>/\\\\$(id)/desktop_test\" --hidden";
        QTest::newRow("backtick") << "`id`"
                                  << "\"<at>/\\\\`id\\\\`/desktop_test\" --hidden";
        QTest::newRow("quote") << "x\"; id; \""
                               << "\"<at>/x\\\\\"; id; \\\\\"/desktop_test\" --hidden";
        QTest::newRow("backslash") << "back\\slash"
                                   << "\"<at>/back\\\\\\\\slash/desktop_test\" --hidden";
        QTest::newRow("tab") << "a\tb"
                             << "\"<at>/a\\tb/desktop_test\" --hidden";
        QTest::newRow("line feed") << "x\nExec=id" << QString();
        QTest::newRow("carriage return") << "x\rExec=id" << QString();
    }

    void startAtLoginNamesTheClientWhereverItLies()
    {
        QFETCH(QString, folder);
        QFETCH(QString, exec);
        // The client at that place: this test's own program linked there, which turns start at
        // login on as the tray's menu item does, for the path it runs from.
        QTemporaryDir at(QCoreApplication::applicationDirPath() + QStringLiteral("/autostart-XXXXXX"));
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._+,:@=-]+$"));
        if (!plain.match(at.path()).hasMatch())
            QSKIP("the build folder's own path would need quoting too");
        const QString place = at.filePath(folder);
        QVERIFY(QDir().mkpath(place));
        const QString program = place + QStringLiteral("/desktop_test");
        if (::link(QFile::encodeName(QCoreApplication::applicationFilePath()).constData(),
                   QFile::encodeName(program).constData()) != 0)
            QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));

        const QString config = at.filePath(QStringLiteral("config"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        child.setProcessEnvironment(env);
        child.start(program, {QStringLiteral("--enable-autostart")});
        QVERIFY(child.waitForFinished(30000));
        const QString failure = QString::fromUtf8(child.readAllStandardOutput());
        const QString entryPath = config + QStringLiteral("/autostart/lumiva-vpn.desktop");
        if (exec.isEmpty()) {
            QCOMPARE(failure, QStringLiteral("Запуск при входе недоступен: в пути к программе есть перевод "
                                             "строки или другой управляющий символ"));
            QVERIFY(!QFile::exists(entryPath));
            return;
        }
        QCOMPARE(failure, QString());

        QFile entry(entryPath);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(entry.readAll()).split(u'\n');
        QCOMPARE(
            lines.filter(QRegularExpression(QStringLiteral("^Exec="))),
            QStringList{QStringLiteral("Exec=") + QString(exec).replace(QStringLiteral("<at>"), at.path())});
        // What desktops check entries with finds nothing to object to.
        QProcess validator;
        validator.start(QStringLiteral("desktop-file-validate"), {entryPath});
        QVERIFY(validator.waitForFinished());
        QCOMPARE(validator.readAllStandardOutput() + validator.readAllStandardError(), QByteArray());

        // The client at that place sees its own entry, and takes it away again.
        const QByteArray configBefore = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        const bool enabled = autostart::isEnabled();
        const std::optional<QString> removal = autostart::setEnabled(false);
        const bool enabledAfter = autostart::isEnabled();
        qputenv("XDG_CONFIG_HOME", configBefore);
        QVERIFY(enabled);
        QCOMPARE(removal, std::nullopt);
        QVERIFY(!enabledAfter);
        QVERIFY(!QFile::exists(entryPath));
    }

    void theWholeWindowFits_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QString>("scale");
        QTest::newRow("1366×768 at 125 %") << QSize(1366, 768) << "1.25";
        QTest::newRow("1920×1080 at 150 %") << QSize(1920, 1080) << "1.5";
        QTest::newRow("1280×720 at 100 %") << QSize(1280, 720) << "1";
        QTest::newRow("1920×1080 at 100 %") << QSize(1920, 1080) << "1";
    }

    void theWholeWindowFits()
    {
        QFETCH(QSize, screen);
        QFETCH(QString, scale);
        Desktop desktop(screen);
        QVERIFY(desktop.ready);
        QProcess client;
        QVERIFY(desktop.start(client, {}, {{QStringLiteral("QT_SCALE_FACTOR"), scale}}));

        std::optional<QRect> window;
        QTRY_VERIFY_WITH_TIMEOUT((window = desktop.display.windowOf(client.processId())).has_value(), 40000);
        QVERIFY2(QRect(QPoint(), screen).contains(*window), qPrintable(QStringLiteral("%1,%2 %3×%4")
                                                                           .arg(window->x())
                                                                           .arg(window->y())
                                                                           .arg(window->width())
                                                                           .arg(window->height())));
        // Where it fits, the designed 420 × 780.
        if (screen.height() / scale.toDouble() >= 780 + 48)
            QCOMPARE(window->size(), QSize(420, 780) * scale.toDouble());
        client.kill();
        client.waitForFinished();
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A copy of this program standing in for the client: it turns start at login on and
    // says why that failed, if it did.
    if (argc == 2 && QByteArray(argv[1]) == "--enable-autostart") {
        std::fputs(autostart::setEnabled(true).value_or(QString()).toUtf8().constData(), stdout);
        return 0;
    }
    DesktopTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "desktop_test.moc"
