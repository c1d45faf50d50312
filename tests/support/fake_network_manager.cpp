#include "fake_network_manager.h"

#include <QDBusMessage>
#include <QDBusObjectPath>

namespace {

// The manager's bus name, and the name of its interface too.
const QString service = QStringLiteral("org.freedesktop.NetworkManager");
const QString managerPath = QStringLiteral("/org/freedesktop/NetworkManager");

QDBusObjectPath activeConnectionPath(FakeNetworkManager::Medium medium)
{
    return QDBusObjectPath(managerPath + QStringLiteral("/ActiveConnection/%1").arg(uint(medium)));
}

QDBusObjectPath devicePath(FakeNetworkManager::Medium medium)
{
    return QDBusObjectPath(managerPath + QStringLiteral("/Devices/%1").arg(uint(medium)));
}

} // namespace

class NetworkManagerObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(uint State MEMBER state)
    Q_PROPERTY(QDBusObjectPath PrimaryConnection MEMBER primaryConnection)
public:
    uint state = FakeNetworkManager::online;
    QDBusObjectPath primaryConnection = activeConnectionPath(FakeNetworkManager::Medium::wifi);
};

class ActiveConnectionObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Connection.Active")
    Q_PROPERTY(QList<QDBusObjectPath> Devices MEMBER devices)
public:
    QList<QDBusObjectPath> devices;
};

class DeviceObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Device")
    Q_PROPERTY(uint DeviceType MEMBER deviceType)
public:
    uint deviceType = 0;
};

FakeNetworkManager::FakeNetworkManager(QDBusConnection bus)
    : _bus(std::move(bus)),
      _manager(std::make_unique<NetworkManagerObject>()),
      _cable(std::make_unique<ActiveConnectionObject>()),
      _radio(std::make_unique<ActiveConnectionObject>()),
      _ethernet(std::make_unique<DeviceObject>()),
      _wifi(std::make_unique<DeviceObject>())
{
    _cable->devices = {devicePath(Medium::ethernet)};
    _radio->devices = {devicePath(Medium::wifi)};
    _ethernet->deviceType = uint(Medium::ethernet);
    _wifi->deviceType = uint(Medium::wifi);
    _thread.start();
    for (QObject *object : {static_cast<QObject *>(_manager.get()), static_cast<QObject *>(_cable.get()),
                            static_cast<QObject *>(_radio.get()), static_cast<QObject *>(_ethernet.get()),
                            static_cast<QObject *>(_wifi.get())})
        object->moveToThread(&_thread);
    const auto exported = QDBusConnection::ExportAllProperties;
    _registered =
        _bus.registerObject(managerPath, _manager.get(), exported) &&
        _bus.registerObject(activeConnectionPath(Medium::ethernet).path(), _cable.get(), exported) &&
        _bus.registerObject(activeConnectionPath(Medium::wifi).path(), _radio.get(), exported) &&
        _bus.registerObject(devicePath(Medium::ethernet).path(), _ethernet.get(), exported) &&
        _bus.registerObject(devicePath(Medium::wifi).path(), _wifi.get(), exported) &&
        _bus.registerService(service);
}

FakeNetworkManager::~FakeNetworkManager()
{
    _bus.unregisterService(service);
    for (const QString &path : {managerPath, activeConnectionPath(Medium::ethernet).path(),
                                activeConnectionPath(Medium::wifi).path(),
                                devicePath(Medium::ethernet).path(), devicePath(Medium::wifi).path()})
        _bus.unregisterObject(path);
    _thread.quit();
    _thread.wait();
}

void FakeNetworkManager::setState(uint state) { _set(QStringLiteral("State"), QVariant::fromValue(state)); }

void FakeNetworkManager::setPrimary(Medium medium)
{
    _set(QStringLiteral("PrimaryConnection"), QVariant::fromValue(activeConnectionPath(medium)));
}

void FakeNetworkManager::_set(const QString &property, const QVariant &value)
{
    QMetaObject::invokeMethod(
        _manager.get(),
        [this, property, value] {
            _manager->setProperty(qPrintable(property), value);
            QDBusMessage changed =
                QDBusMessage::createSignal(managerPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                           QStringLiteral("PropertiesChanged"));
            changed << service << QVariantMap{{property, value}} << QStringList();
            _bus.send(changed);
        },
        Qt::BlockingQueuedConnection);
}

#include "fake_network_manager.moc"
