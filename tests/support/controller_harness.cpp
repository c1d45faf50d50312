#include "controller_harness.h"

#include "services/exit_probe.h"
#include "signal_recorder.h"

#include <QDir>
#include <QFile>
#include <QMetaProperty>

namespace {
QCoro::Task<SubResult> answer(ControllerHarness *harness, QString key)
{
    harness->fetchedKeys << key;
    if (harness->holdFetches)
        co_await harness->fetchGate.wait();
    SubResult answer = harness->subscription; // co_return of a non-local would move it out
    co_return answer;
}

QCoro::Task<std::optional<int>> measured(ControllerHarness *harness, QString host, int port)
{
    co_return harness->latency ? harness->latency(host, port) : std::nullopt;
}

QCoro::Task<bool> tunnelCheck(ControllerHarness *harness)
{
    ++harness->tunnelChecks;
    if (!harness->tunnelFlows || harness->tunnelFlows())
        co_return true;
    // An exit that does not answer is known only when the probe gives up waiting for it.
    co_await harness->clock.sleep(ExitProbe::answerTimeout);
    co_return false;
}
} // namespace

ControllerHarness::ControllerHarness(const QString &preferencesFile,
                                     const std::function<void(FakeRunner &)> &prepare)
    : preferences(std::make_unique<QSettings>(
          preferencesFile.isEmpty() ? profile.filePath(QStringLiteral("preferences.ini")) : preferencesFile,
          QSettings::IniFormat))
{
    ControllerServices services;
    services.clock = &clock;
    auto fake = std::make_unique<FakeRunner>();
    runner = fake.get();
    services.runner = std::move(fake);
    services.sendReport = [this](ReportFields fields) { reports.append(std::move(fields)); };
    services.fetchLinks = [this](QString key) { return answer(this, std::move(key)); };
    services.measure = [this](QString host, int port) { return measured(this, std::move(host), port); };
    services.probeExit = [this] { return tunnelCheck(this); };
    services.sysfsNetRoot = devices.path();
    services.wallClock = [this] { return clock.nowMs() + wallOffsetMs; };
    services.networkIdentity = [this] { return network.isEmpty() ? std::nullopt : std::optional(network); };
    services.preferences = preferences.get();
    count(QStringLiteral("tun0"), 0, 0);
    count(QStringLiteral("lo"), 1 << 20, 1 << 20);
    runner->tunnel = TunnelInterface{QStringLiteral("tun0"), {}};
    if (prepare)
        prepare(*runner);
    controller = std::make_unique<VpnController>(std::move(services));
    mainModel = std::make_unique<MainScreenModel>(*controller, haptics);
    const QMetaObject &type = *controller->metaObject();
    for (int index = type.propertyOffset(); index < type.propertyCount(); ++index) {
        const QMetaProperty property = type.property(index);
        const QString name = QString::fromLatin1(property.notifySignal().name());
        // One recorder per signal: each knows its name, and dies with the controller.
        auto *recorder = new SignalRecorder([this, name] { notifications << name; }, controller.get());
        QObject::connect(controller.get(), property.notifySignal(), recorder,
                         recorder->metaObject()->method(recorder->metaObject()->indexOfSlot("record()")));
    }
}

void ControllerHarness::count(const QString &device, quint64 received, quint64 sent)
{
    const QString statistics = devices.filePath(device + QStringLiteral("/statistics"));
    QDir().mkpath(statistics);
    for (const auto &[name, value] : {std::pair{"rx_bytes", received}, {"tx_bytes", sent}}) {
        QFile file(statistics + u'/' + QLatin1String(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QByteArray::number(value) + '\n');
    }
}

void ControllerHarness::send(const QString &state)
{
    if (state == QLatin1String("connecting"))
        runner->tell({EngineState::Phase::starting, std::nullopt});
    else if (state == QLatin1String("connected"))
        runner->tell({EngineState::Phase::running, runner->tunnel});
    else if (state == QLatin1String("disconnected"))
        runner->tell({});
    else
        qFatal("no engine state is called %s", qPrintable(state));
    VirtualClock::settle();
}

void ControllerHarness::fail(const EngineFailure &failure)
{
    runner->fail(failure);
    VirtualClock::settle();
}

void ControllerHarness::setGuard(const GuardStatus &guard)
{
    runner->setGuard(guard);
    VirtualClock::settle();
}

namespace sample_links {
const QString wgConf = QStringLiteral("[Interface]\nPrivateKey = cHJpdmF0ZQ==\nAddress = 10.8.0.2\n"
                                      "[Peer]\nPublicKey = cHVibGlj\nEndpoint = 203.0.113.7:51820\n");
const QString vless = QStringLiteral("vless://11111111-2222-3333-4444-555555555555@vpn.example:443"
                                     "?security=tls&sni=vpn.example#Amsterdam");

QString awg(const QString &conf, const QString &remark)
{
    return QStringLiteral("awg://") +
           QString::fromLatin1(
               conf.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           QStringLiteral("#") + remark;
}

QList<ParsedLink> threeLinks()
{
    return {{QStringLiteral("Frankfurt"), QStringLiteral("vless://id@10.0.0.1:443#Frankfurt")},
            {QStringLiteral("Stockholm Whitelist"), QStringLiteral("vless://id@10.0.0.2:443#Stockholm")},
            {QStringLiteral("Nowhere Max"), QStringLiteral("vless://id@10.0.0.3:443#Nowhere")}};
}
} // namespace sample_links
