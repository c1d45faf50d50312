#include "service_process.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <sys/resource.h>

ServiceProcess::ServiceProcess(const Options &options)
    : _socket(options.socket.isEmpty() ? _dir.filePath(QStringLiteral("engine.sock")) : options.socket)
{
    QFile::setPermissions(_dir.path(), QFileDevice::Permissions(0x7755));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("STANDIN_SCRIPT"), QString::fromUtf8(options.engineScript));
    if (!options.systemBus.isEmpty())
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), options.systemBus);
    _process.setProcessEnvironment(environment);
    if (const rlim_t fileLimit = rlim_t(options.fileLimit); fileLimit > 0) {
        _process.setChildProcessModifier([fileLimit] {
            const rlimit limit{fileLimit, fileLimit};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
    }
    _process.start(QStringLiteral(LUMIVA_SERVICE_EXECUTABLE),
                   {QStringLiteral("--listen"), socket(), QStringLiteral("--config-dir"),
                    _dir.filePath(QStringLiteral("config")), QStringLiteral("--engine-dir"),
                    qEnvironmentVariable("LUMIVA_TEST_BIN", QCoreApplication::applicationDirPath()),
                    QStringLiteral("--group"), QStringLiteral("users"), QStringLiteral("--state-dir"),
                    _dir.filePath(QStringLiteral("state")), QStringLiteral("--guard"),
                    options.guard ? QStringLiteral("on") : QStringLiteral("off")});
}

ServiceProcess::~ServiceProcess()
{
    _process.kill();
    _process.waitForFinished();
}

bool ServiceProcess::ready()
{
    return QTest::qWaitFor([this] { return QFile::exists(socket()); }, 10000);
}

QString ServiceProcess::log()
{
    _log += QString::fromUtf8(_process.readAllStandardError());
    return _log;
}

bool ServiceProcess::logs(const QString &text)
{
    return QTest::qWaitFor([&] { return log().contains(text); }, 10000);
}
