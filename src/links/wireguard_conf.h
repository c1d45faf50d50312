#pragma once

#include "links/link_fault.h"

#include <QString>
#include <QStringView>
#include <optional>

// WireGuard links ("wireguard://") and the AWG family ("awg://", "amnezia://") carry a
// whole WireGuard configuration file, Base64-encoded, between "://" and the remark.
// Everything that reads such a link or its configuration goes through here: the
// connect sequence, the latency probes, the configuration builder and the runner.

// Whether a payload must bring its own "=" padding (the builder takes only complete
// Base64) or may leave it out (the connect sequence and the probes add it).
enum class Base64Padding { required, added };

// The configuration text of a WireGuard or AWG link: the text between the first "://"
// and the first "#", Base64 in either alphabet, strict UTF-8. None when any of that fails,
// or a "#" stands before the payload.
std::optional<QString> decodeWireGuardPayload(QStringView link, Base64Padding padding);

// One "Key = Value" line: the key trimmed and lower-cased, the value trimmed, split at
// the first "=" (so Base64 keys keep their trailing "=" signs). None without "=".
struct WireGuardEntry {
    QString key;
    QString value;

    static std::optional<WireGuardEntry> read(QStringView line);
    // "Endpoint", in any case and however it continues ("EndpointV6" too).
    bool isEndpoint() const { return key.startsWith(QLatin1String("endpoint")); }
};

// An endpoint value split at its last ":", host and port as written (an IPv6 host keeps
// its brackets, and the host may be empty). None when there is no ":".
struct WireGuardEndpoint {
    QString host;
    QString port;

    static std::optional<WireGuardEndpoint> split(QStringView value);
};

// A peer's endpoint as sing-box takes it, as a host and a port apart.
struct WireGuardPeerAddress {
    QString host; // an IPv6 literal without its brackets
    int port = 0;

    // An endpoint value whose port is a number in 1-65535, after a host that is not empty
    // and leaves no doubt where it ends: an IPv6 address must be bracketed, since bare its
    // colons could not be told from the port's. LinkFault::port for a port out of range,
    // LinkFault::endpoint for anything else.
    static std::variant<WireGuardPeerAddress, LinkFault> read(QStringView endpoint);
};

// The configuration as its [Interface] and [Peer] sections give it, values as written.
// Section headers and keys match in any case; lines outside these two sections and keys
// not named here (AmneziaWG's own among them) are read over. A key that repeats takes its
// last value, so several peer sections make one peer.
struct WireGuardConf {
    QString privateKey;
    std::optional<QString> address; // the whole line's value: one or more, comma-separated
    std::optional<QString> dns;     // the same
    std::optional<qint64> mtu;      // the last MTU line that holds a number
    QString publicKey;
    QString presharedKey;
    QString endpoint; // "host:port" as written

    static WireGuardConf read(QStringView text);

    // The first item of an Address or DNS value, trimmed: the one sing-box gets.
    static QString firstItem(const QString &list);

    // What keeps the configuration from becoming a document: a control character in any
    // value read, an empty private or public key, an endpoint that WireGuardPeerAddress
    // does not take, an MTU no TUN device takes, or a first DNS server that is not an IP
    // address. None when it passes.
    std::optional<LinkFault> fault() const;

    // The value of the first endpoint line anywhere in `text`, in whatever section.
    static std::optional<QString> firstEndpointValue(QStringView text);
};
