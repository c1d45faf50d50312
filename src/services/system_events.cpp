#include "services/system_events.h"

#include "platform/network_identity.h"
#include "support/clock.h"

#include <QDebug>
#include <QNetworkInformation>

SystemEvents::SystemEvents(Clock &clock, QObject *parent) : QObject(parent), _clock(clock)
{
    _watchSleep();
    _watchNetwork();
}

void SystemEvents::_watchNetwork()
{
    // The platform's own backend (NetworkManager on Linux, the network list manager on
    // Windows), else any that tells reachability: Debian's glib backend follows the routes
    // through netlink where no NetworkManager runs.
    if (!QNetworkInformation::loadDefaultBackend() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        const QStringList available = QNetworkInformation::availableBackends();
        qInfo().noquote() << "no network information backend loads (available: " +
                                 (available.isEmpty() ? QStringLiteral("none")
                                                      : available.join(QStringLiteral(", "))) +
                                 "): network changes go unnoticed";
        return;
    }
    const QNetworkInformation *information = QNetworkInformation::instance();
    connect(information, &QNetworkInformation::reachabilityChanged, this, &SystemEvents::_noteNetworkChange);
    connect(information, &QNetworkInformation::transportMediumChanged, this,
            &SystemEvents::_noteNetworkChange);
}

void SystemEvents::_noteSleep() { _sleptSinceWake = true; }

void SystemEvents::_noteWake()
{
    if (!_sleptSinceWake && _lastWake && _clock.nowMs() - *_lastWake < wakeWindow.count())
        return;
    _sleptSinceWake = false;
    _lastWake = _clock.nowMs();
    qInfo().noquote() << "the machine woke";
    emit resumed();
}

void SystemEvents::_noteNetworkChange()
{
    if (_networkWindowOpen)
        _networkChangedSince = true;
    else
        _tellNetworkChanged();
}

void SystemEvents::_tellNetworkChanged()
{
    _networkWindowOpen = true;
    _networkChangedSince = false;
    _clock.singleShot(networkWindow, this, [this] {
        _networkWindowOpen = false;
        if (_networkChangedSince)
            _tellNetworkChanged();
    });
    qInfo().noquote() << "the network changed:"
                      << network_identity::current().value_or(QStringLiteral("none"));
    emit networkChanged();
}
