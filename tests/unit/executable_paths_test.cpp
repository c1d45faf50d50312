// Whether two spellings name one file: the runner takes over an engine only when the
// program the system reports for it is this client's sing-box, and the system's
// spelling of that path is never Qt's.
#include "platform/executable_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class ExecutablePathsTest : public QObject {
    Q_OBJECT
    QTemporaryDir _dir;

    QString _path(const QString &name) const { return _dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir(_dir.path()).mkpath(QStringLiteral("bin")));
        for (const char *name : {"bin/sing-box", "bin/other"}) {
            QFile file(_path(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::link(_path(QStringLiteral("bin")), _path(QStringLiteral("linked"))));
    }

    void sameFile_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("same");
        QTest::newRow("as it is") << QStringLiteral("bin/sing-box") << true;
        QTest::newRow("through a linked folder") << QStringLiteral("linked/sing-box") << true;
        QTest::newRow("with . and .. and //") << QStringLiteral("bin/./../bin//sing-box") << true;
        QTest::newRow("another file") << QStringLiteral("bin/other") << false;
        QTest::newRow("gone") << QStringLiteral("bin/sing-box.old") << false;
    }

    void sameFile()
    {
        QFETCH(QString, second);
        QFETCH(bool, same);
        const QString first = _path(QStringLiteral("bin/sing-box"));
        QCOMPARE(executable_paths::sameFile(first, _path(second)), same);
        QCOMPARE(executable_paths::sameFile(_path(second), first), same);
    }
};

QTEST_GUILESS_MAIN(ExecutablePathsTest)
#include "executable_paths_test.moc"
