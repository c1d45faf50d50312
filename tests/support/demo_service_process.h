#pragma once

// The demo service as a real process, for the tests that the build gives its path
// (LUMIVA_DEMO_SERVICE, see tools/CMakeLists.txt).

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The demo service in its own directory, with the client settings it wrote.
struct RunningDemoService {
    QTemporaryDir directory;
    QProcess process;
    QMap<QString, QString> settings;

    bool start()
    {
        process.start(QStringLiteral(LUMIVA_DEMO_SERVICE), {QStringLiteral("--dir"), directory.path()});
        // The settings file is complete before the service prints anything.
        if (!process.waitForStarted() || !process.waitForReadyRead(10'000))
            return false;
        QFile file(directory.filePath(QStringLiteral("endpoints.env")));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals > 0)
                settings.insert(QString::fromUtf8(line.left(equals)),
                                QString::fromUtf8(line.mid(equals + 1)));
        }
        return settings.size() == 3;
    }

    ~RunningDemoService()
    {
        process.kill();
        process.waitForFinished();
    }
};
