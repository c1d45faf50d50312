#pragma once

#include <QList>
#include <QString>

// The demo's servers live on a loopback address other than 127.0.0.1: the
// client drops VLESS lines that point at "@127.0.0.1:".
inline constexpr char demoServerHost[] = "127.0.0.2";

// One location of the demo subscription, named as a service's operators write
// names: English or Russian, with a country prefix or a city, a tier word.
struct DemoLocation {
    enum class Transport { realityVision, tlsWebSocket, realityGrpc, tlsTcp };

    QString vlessRemark;
    Transport transport;
    QString awgRemark;      // empty: no AWG link of its own
    QString hysteriaRemark; // non-empty: a Hysteria2 link on the same host and port
    bool crowded = false;   // its port never answers, so it shows "нет ответа"
};

// The subscription that the demo key gets: every link points at the demo's own
// ports. User ids, keys and passwords are drawn afresh for every run.
class DemoSubscription {
public:
    static const QList<DemoLocation> &locations();

    // The subscription's lines, one per link, for locations listening on
    // `ports` (in the order of locations()).
    static QString text(const QList<quint16> &ports);
};
