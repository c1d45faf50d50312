// The client's start with both plugin variables pointing at folders of someone else's:
// Qt neither keeps the variables nor looks into those folders. A copy of this program
// stands in for the client, so the real start runs, with Qt's own report of every
// folder it searches.
#include "platform/plugin_paths.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

const QByteArray asTheClient = "--start-as-the-client";
const QByteArray asQtWould = "--start-as-qt-would";

// The child: an application object made as the client makes its own, then what Qt holds.
int reportPluginPaths(int argc, char **argv, bool confined)
{
    if (confined)
        plugin_paths::confineToClient();
    QGuiApplication app(argc, argv);
    const QJsonObject report{
        {"paths", QJsonArray::fromStringList(QCoreApplication::libraryPaths())},
        {"QT_PLUGIN_PATH", qEnvironmentVariableIsSet("QT_PLUGIN_PATH")},
        {"QT_QPA_PLATFORM_PLUGIN_PATH", qEnvironmentVariableIsSet("QT_QPA_PLATFORM_PLUGIN_PATH")}};
    std::fputs(QJsonDocument(report).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}

struct Start {
    QJsonObject report;
    QString searched; // Qt's plugin log: one line per folder it reads
};

} // namespace

class PluginPathsTest : public QObject {
    Q_OBJECT
    QTemporaryDir _planted;

    Start _start(const QByteArray &how)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_PLUGIN_PATH"), _planted.filePath(QStringLiteral("plugins")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH"),
                   _planted.filePath(QStringLiteral("platforms")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_DEBUG_PLUGINS"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(how)});
        if (!child.waitForFinished(30000) || child.exitCode() != 0)
            return {};
        return {QJsonDocument::fromJson(child.readAllStandardOutput()).object(),
                QString::fromUtf8(child.readAllStandardError())};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_planted.isValid());
        for (const char *folder : {"plugins/platforms", "platforms"})
            QVERIFY(QDir(_planted.path()).mkpath(QString::fromLatin1(folder)));
    }

    void plantedFoldersAreNotRead()
    {
        const QString planted = QDir(_planted.path()).canonicalPath();
        // Without the client's care Qt reads both: the folders are planted where it looks.
        const Start plain = _start(asQtWould);
        QVERIFY2(plain.searched.contains(planted + QStringLiteral("/plugins")), qPrintable(plain.searched));
        QVERIFY2(plain.searched.contains(planted + QStringLiteral("/platforms")), qPrintable(plain.searched));

        const Start client = _start(asTheClient);
        QVERIFY2(!client.report.isEmpty(), "the client's start did not report");
        QVERIFY(!client.searched.contains(planted));
        QCOMPARE(client.report.value("QT_PLUGIN_PATH").toBool(), false);
        QCOMPARE(client.report.value("QT_QPA_PLATFORM_PLUGIN_PATH").toBool(), false);
        // Here Qt is the system's and keeps its own folder; only the Windows package carries
        // its plugins beside the client.
        const QStringList own{QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath)).canonicalPath(),
                              QCoreApplication::applicationDirPath()};
        for (const QJsonValue path : client.report.value("paths").toArray())
            QVERIFY2(own.contains(path.toString()), qPrintable(path.toString()));
    }
};

int main(int argc, char **argv)
{
    if (argc == 2 && (argv[1] == asTheClient || argv[1] == asQtWould))
        return reportPluginPaths(argc, argv, argv[1] == asTheClient);
    QCoreApplication app(argc, argv);
    PluginPathsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "plugin_paths_test.moc"
