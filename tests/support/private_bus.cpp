#include "private_bus.h"

namespace {

const QString fakesConnection = QStringLiteral("private-bus-fakes");

} // namespace

PrivateBus::PrivateBus()
{
    _daemon.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1"),
                   QStringLiteral("--address=unix:path=") + _dir.filePath(QStringLiteral("bus"))});
    if (_daemon.waitForReadyRead(10000))
        _address = QString::fromUtf8(_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    QDBusConnection::disconnectFromBus(fakesConnection);
    _daemon.kill();
    _daemon.waitForFinished();
}

QDBusConnection PrivateBus::connection() const
{
    return QDBusConnection::connectToBus(_address, fakesConnection);
}
