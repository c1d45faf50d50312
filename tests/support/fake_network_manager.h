#pragma once

#include <QDBusConnection>
#include <QThread>
#include <memory>

class NetworkManagerObject;
class ActiveConnectionObject;
class DeviceObject;

// NetworkManager on a test's own bus (PrivateBus), as much of it as Qt's network information
// backend reads: the manager's State and PrimaryConnection, that connection's device and the
// device's type, and PropertiesChanged as the manager's properties change. Its objects
// answer in a thread of their own, since the backend asks them with blocking calls from the
// thread the test runs in. It starts online over Wi-Fi.
class FakeNetworkManager {
public:
    enum class Medium : uint { ethernet = 1, wifi = 2 }; // NetworkManager's device types

    explicit FakeNetworkManager(QDBusConnection bus);
    ~FakeNetworkManager();
    FakeNetworkManager(const FakeNetworkManager &) = delete;
    FakeNetworkManager &operator=(const FakeNetworkManager &) = delete;

    bool registered() const { return _registered; }

    // NetworkManager's NMState: 20 disconnected, 70 connected to the internet.
    static constexpr uint disconnected = 20;
    static constexpr uint online = 70;
    void setState(uint state);
    // The primary connection goes over `medium`.
    void setPrimary(Medium medium);

private:
    // Sets the manager's `property` in its own thread and announces it.
    void _set(const QString &property, const QVariant &value);

    QDBusConnection _bus;
    QThread _thread;
    std::unique_ptr<NetworkManagerObject> _manager;
    std::unique_ptr<ActiveConnectionObject> _cable;
    std::unique_ptr<ActiveConnectionObject> _radio;
    std::unique_ptr<DeviceObject> _ethernet;
    std::unique_ptr<DeviceObject> _wifi;
    bool _registered = false;
};
