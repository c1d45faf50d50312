// The access key survives a restart of the client in the same user profile, and
// nothing but our own protected value reads back as a key.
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

namespace {

// One "run of the client": a fresh process that opens the store like main does.
int childRun(const QString &command, const QString &key)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Lumiva"));
    QCoreApplication::setApplicationName(QStringLiteral("lumiva-vpn"));
    QSettings preferences;
    AccessKeyStore store(preferences, DataProtection::forCurrentUser());
    if (command == QLatin1String("store"))
        return store.storeAccessKey(key) ? 0 : 1;
    if (command == QLatin1String("clear")) {
        store.clearAccessKey();
        return 0;
    }
    const auto read = store.readAccessKey();
    std::fputs(read ? ("key:" + read->toUtf8()).constData() : "none", stdout);
    return 0;
}

} // namespace

class AccessKeyStoreTest : public QObject {
    Q_OBJECT
    QTemporaryDir _profile;

    QString run(const QString &command, const QString &key = {})
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), _profile.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), _profile.filePath(QStringLiteral("data")));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), command, key});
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
        run(QStringLiteral("store"), key);
        QCOMPARE(run(QStringLiteral("read")), QStringLiteral("key:") + key);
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
        run(QStringLiteral("store"), QStringLiteral("KEY"));
        run(QStringLiteral("clear"));
        QCOMPARE(run(QStringLiteral("read")), QStringLiteral("none"));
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
        QCOMPARE(run(QStringLiteral("read")), QStringLiteral("none"));
    }
};

int main(int argc, char **argv)
{
    if (argc >= 3 && QByteArray(argv[1]) == "--child") {
        QCoreApplication app(argc, argv);
        return childRun(QString::fromLocal8Bit(argv[2]),
                        argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
    }
    QCoreApplication app(argc, argv);
    AccessKeyStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "access_key_store_test.moc"
