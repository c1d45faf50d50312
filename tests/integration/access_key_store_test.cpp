// The access key survives a restart of the client in the same user profile, and
// nothing but our own protected value reads back as a key.
#include "full_disk.h"
#include "platform/data_protection.h"
#include "services/access_key_store.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <optional>

namespace {

// One "run of the client": a fresh process that opens the store like main does and takes
// the steps given, printing a line for each that answers: "store:KEY" and "clear" (ok, or
// "failed:" and why), "read" (the key, or none). "full" fills the disk and "room" frees it
// again; "other" writes another preference, as the window does with its place.
int childRun(const QStringList &steps)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Lumiva"));
    QCoreApplication::setApplicationName(QStringLiteral("lumiva-vpn"));
    QSettings preferences;
    AccessKeyStore store(preferences, DataProtection::forCurrentUser());
    std::optional<FullDisk> disk;
    QStringList answers;
    const auto said = [](const AccessKeyStore::Outcome &outcome) {
        return outcome ? QStringLiteral("ok") : QStringLiteral("failed:") + *outcome.failure;
    };
    for (const QString &step : steps) {
        if (step == QLatin1String("full"))
            disk.emplace();
        else if (step == QLatin1String("room"))
            disk.reset();
        else if (step == QLatin1String("other"))
            QSettings().setValue(QStringLiteral("window/geometry"), QByteArray("place"));
        else if (step.startsWith(QLatin1String("store:")))
            answers << said(store.storeAccessKey(step.mid(6)));
        else if (step == QLatin1String("clear"))
            answers << said(store.clearAccessKey());
        else if (const auto read = store.readAccessKey())
            answers << QStringLiteral("key:") + *read;
        else
            answers << QStringLiteral("none");
    }
    std::fputs(answers.join(u'\n').toUtf8().constData(), stdout);
    return 0;
}

} // namespace

class AccessKeyStoreTest : public QObject {
    Q_OBJECT
    QTemporaryDir _profile;

    QString run(const QStringList &steps)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), _profile.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), _profile.filePath(QStringLiteral("data")));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + steps);
        child.waitForFinished(20000);
        return QString::fromUtf8(child.readAllStandardOutput());
    }

    QString settingsFile() const
    {
        return _profile.filePath(QStringLiteral("config/Lumiva/lumiva-vpn.conf"));
    }

private slots:
    void keyRoundTripsAcrossRuns()
    {
        const QString key = QStringLiteral("ключ-KEY/42 with spaces");
        QCOMPARE(run({QStringLiteral("store:") + key}), QStringLiteral("ok"));
        QCOMPARE(run({QStringLiteral("read")}), QStringLiteral("key:") + key);
        // The stored value is protected: the key is nowhere in the preferences file.
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QVERIFY(stored.contains("sub_token"));
        QVERIFY(!stored.contains("KEY/42"));
        // The per-user secret is owner-only.
        const QFileInfo secret(_profile.filePath(QStringLiteral("data/Lumiva/lumiva-vpn/access.key")));
        QVERIFY(secret.exists());
        QCOMPARE(secret.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                         QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
    }

    void clearedKeyIsGone()
    {
        run({QStringLiteral("store:KEY")});
        QCOMPARE(run({QStringLiteral("clear")}), QStringLiteral("ok"));
        QCOMPARE(run({QStringLiteral("read")}), QStringLiteral("none"));
    }

    void foreignValuesReadAsNone_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain text") << QStringLiteral("my-plain-key");
        QTest::newRow("base64 of plain text") << QString::fromLatin1(QByteArray("my-plain-key").toBase64());
        QTest::newRow("empty") << QString();
    }

    void foreignValuesReadAsNone()
    {
        QFETCH(QString, value);
        {
            QSettings settings(settingsFile(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("sub_token"), value);
        }
        QCOMPARE(run({QStringLiteral("read")}), QStringLiteral("none"));
    }

    // `steps` run in one process on a disk that is full for a while; `answers` are its
    // lines ("%1" for why a write failed), `next` what the run after it reads.
    void aFullDiskIsToldAndTheFileStaysTrue_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("answers");
        QTest::addColumn<QString>("next");
        QTest::newRow("a key not stored is not read back, and the next write works")
            << "full store:NEW read room read store:NEWER"
            << "failed:%1 key:OLD key:OLD ok"
            << "key:NEWER";
        QTest::newRow("a first key not stored leaves none") << "clear full store:NEW read room other"
                                                            << "ok failed:%1 none"
                                                            << "none";
        QTest::newRow("a key not removed reads as gone, but stays in the file") << "full clear read room"
                                                                                << "failed:%1 none"
                                                                                << "key:OLD";
        QTest::newRow("a key not removed goes with the next write of the preferences")
            << "full clear room other read"
            << "failed:%1 none"
            << "none";
    }

    void aFullDiskIsToldAndTheFileStaysTrue()
    {
        QFETCH(QString, steps);
        QFETCH(QString, answers);
        QFETCH(QString, next);
        QCOMPARE(run({QStringLiteral("store:OLD")}), QStringLiteral("ok"));
        const QString why = FullDisk::reason() + QStringLiteral(" (") + settingsFile() + QLatin1Char(')');
        QStringList expected = answers.split(u' ');
        expected.replaceInStrings(QStringLiteral("%1"), why);
        QCOMPARE(run(steps.split(u' ')).split(u'\n'), expected);
        QCOMPARE(run({QStringLiteral("read")}), next);
    }
};

int main(int argc, char **argv)
{
    if (argc >= 2 && QByteArray(argv[1]) == "--child") {
        QCoreApplication app(argc, argv);
        return childRun(QCoreApplication::arguments().mid(2));
    }
    QCoreApplication app(argc, argv);
    AccessKeyStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "access_key_store_test.moc"
