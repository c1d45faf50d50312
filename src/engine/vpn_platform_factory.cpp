#include "engine/vpn_platform.h"

#include "engine/service_message.h"
#include "engine/service_vpn_platform.h"
#include "engine/vpn_platform_windows.h"

#include <QDebug>

using namespace std::chrono_literals;

namespace {

// A socket-activated service may take a moment to start on the first connection.
constexpr auto servicePatience = 3s;

} // namespace

// lumiva-vpn-service when it answers; otherwise sing-box runs in this process (the demo,
// development, a machine without the service). LUMIVA_SERVICE_ADDRESS names another
// service address, or "off" for this process's runner.
std::unique_ptr<VpnPlatform> VpnPlatform::create(Clock &clock)
{
    const QString address = qEnvironmentVariable("LUMIVA_SERVICE_ADDRESS", service_message::defaultAddress());
    QString why = QStringLiteral("LUMIVA_SERVICE_ADDRESS is off");
    if (address != QLatin1String("off")) {
        auto opened = ServiceVpnPlatform::open(address, servicePatience);
        if (auto *service = std::get_if<std::unique_ptr<ServiceVpnPlatform>>(&opened)) {
            qInfo().noquote() << "sing-box runs in lumiva-vpn-service at" << address;
            return std::move(*service);
        }
        why = QStringLiteral("lumiva-vpn-service does not answer at %1: %2")
                  .arg(address, std::get<QString>(opened));
    }
    qInfo().noquote() << "sing-box runs in this process:" << why;
    auto runner = std::make_unique<VpnPlatformWindows>(clock);
    runner->addLogNote(QStringLiteral("sing-box runs in this process: ") + why);
    return runner;
}
