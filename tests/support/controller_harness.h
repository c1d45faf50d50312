#pragma once

#include "controllers/vpn_controller.h"
#include "fake_runner.h"
#include "recording_haptics.h"
#include "screens/main_screen_model.h"
#include "virtual_clock.h"

#include "support/wait_list.h"

#include <QList>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>
#include <memory>

// A controller wired to a virtual clock, the scripted runner and recorded reports,
// with the main screen's model over it tapping recorded haptics; subscription
// answers come from `subscription`.
struct ControllerHarness {
    VirtualClock clock;
    FakeRunner *runner = nullptr;
    RecordingHaptics haptics;
    QList<ReportFields> reports;
    // The controller's change signals, by name ("statusChanged"), in the order they came.
    QStringList notifications;
    QStringList fetchedKeys;
    SubResult subscription = SubResult::failure(SubStatus::networkError, QStringLiteral("offline"));
    // While set, fetches wait at `fetchGate` until the test opens it (fetchGate.resumeAll(true)).
    bool holdFetches = false;
    WaitList fetchGate;
    // What a latency probe of host:port measures; none (nothing answers) when unset.
    std::function<std::optional<int>(const QString &host, int port)> latency;
    // What a probe through the tunnel's exit finds (true: it answered); answering when unset.
    std::function<bool()> tunnelFlows;
    int tunnelChecks = 0;
    // The network devices the controller reads counters of, as sysfs lays them out: the fake
    // runner's "tun0", which "connected" names unless the test names another, and "lo".
    QTemporaryDir devices;
    // The wall clock the controller reads: the virtual clock's, unless a test makes it jump.
    qint64 wallOffsetMs = 0;
    // The network the machine is on, as its default route names it; empty for none.
    QString network = QStringLiteral("192.168.1.1 via wlan0");
    // Where the controller keeps what it remembers; a file of the harness's own unless given.
    QTemporaryDir profile;
    std::unique_ptr<QSettings> preferences;
    std::unique_ptr<VpnController> controller;
    std::unique_ptr<MainScreenModel> mainModel;

    // `preferencesFile`: a preferences file to share with another harness (a later run);
    // `prepare`: what the runner finds as the controller starts (an engine left up).
    explicit ControllerHarness(const QString &preferencesFile = {},
                               const std::function<void(FakeRunner &)> &prepare = {});
    VpnController &ctrl() { return *controller; }
    // Sets `device`'s counters, as the system would count them.
    void count(const QString &device, quint64 received, quint64 sent);
    MainScreenModel &model() { return *mainModel; }
    // Tells the controller the engine's state the way a runner does (queued) and lets it
    // land: "connecting" (starting), "connected" (running, on `runner->tunnel`),
    // "disconnected" (idle).
    void send(const QString &state);
    // The same for a failure.
    void fail(const EngineFailure &failure);
    // The same for what the engine service tells of its guard.
    void setGuard(const GuardStatus &guard);
};

// Links a connect runs to its end with: a WireGuard configuration, the AWG link that
// carries it (URL-safe Base64 without padding, as the service writes it) and a VLESS link.
namespace sample_links {
extern const QString wgConf;
extern const QString vless;
QString awg(const QString &conf = wgConf, const QString &remark = QStringLiteral("Amsterdam"));
// Three locations as a subscription names them: Frankfurt (main tier, German flag),
// Stockholm Whitelist (pro, Swedish flag), Nowhere Max (max, no flag), each on a
// host of its own so that probes can tell them apart.
QList<ParsedLink> threeLinks();
} // namespace sample_links
