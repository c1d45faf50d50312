#pragma once

#include "dns_responder.h"
#include "driven_client.h"
#include "far_end.h"
#include "local_http_server.h"
#include "test_network.h"

#include <QMap>
#include <QTemporaryDir>
#include <memory>

// What every real-engine case stands on, made once per test program: the network, the far
// end's sing-box, the subscription server and a host of the client's local network (both
// in the far space, at 10.44.0.1), the test host, and the client's folder (the driver with
// the real sing-box beside it).
class RealEngineWorld {
public:
    static constexpr quint16 testHostPort = 8080;
    static const QString testHost;  // 203.0.113.80
    static const QString testHost6; // 2001:db8:80::80
    static const QString location;  // the far end's location's name

    explicit RealEngineWorld(QString singBox);
    // Why no world can be made here (not root, or no sing-box named by LUMIVA_SING_BOX), in
    // the one line a test skips with; empty when one can. `needs` names what root gives it.
    static QString unavailable(const char *needs = "namespaces or TUN devices");
    ~RealEngineWorld();

    // Empty once everything is in place; else what failed.
    QString error() const { return _error; }
    TestNetwork &network() { return *_network; }
    FarEnd &farEnd() { return *_farEnd; }
    LocalHttpServer &lanHost() { return *_lanHost; }
    LocalHttpServer &subscriptions() { return *_subscriptions; }
    LocalHttpServer &testHostServer() { return *_testHost; }
    DnsResponder &dns() { return *_dns; }
    const QString &singBox() const { return _singBox; }
    QString layout() const { return _layout.path(); }

    // A subscription of the far end's location: its VLESS link, and with `awg` its AWG link,
    // else its Hysteria2 link (SPEED then goes through the subscription's shared node).
    void serve(bool awg);
    // Every protocol of the location: its VLESS and AWG links, and a Hysteria2 link.
    void serveEveryProtocol();
    // The client's settings: the subscription and report addresses, and with `trustFarEnd` the
    // far end's certificate (a client whose sing-box runs in the service needs none).
    QMap<QString, QString> settings(bool trustFarEnd = true) const;
    static QString signInLink(const QString &key);

    // The sing-box processes running in the client's space.
    QList<qint64> engines() const;
    // The client's routing is back as it was before any tunnel, within 5 s.
    bool routingRestored();
    QString routing() const { return _network->clientRouting(); }
    const QString &baseline() const { return _baseline; }

    // How a page of the test host fetched from inside the client's space fares: "through the
    // tunnel" (the host saw the far end), "in the clear" (it saw the client), or why nothing
    // came back.
    QString reachTestHost(bool overIpv6 = false);
    // Up, and that page crosses the tunnel: the far end's `inbound` took it.
    void crosses(const QString &what, const QString &inbound);
    // The orb's "Отключить", then "Готов", the routing as it was and no engine left.
    void disconnects(DrivenClient &client, const QString &what);
    // What a case that failed may leave: a far end that blocks, a tunnel (asked to go first,
    // so that it removes its rules) and the guard's rules.
    void clearUp();

private:
    QString _singBox;
    std::unique_ptr<TestNetwork> _network;
    std::unique_ptr<FarEnd> _farEnd;
    std::unique_ptr<LocalHttpServer> _subscriptions;
    std::unique_ptr<LocalHttpServer> _lanHost;
    std::unique_ptr<LocalHttpServer> _testHost;
    std::unique_ptr<DnsResponder> _dns;
    QTemporaryDir _layout;
    QString _baseline;
    QString _error;
};
