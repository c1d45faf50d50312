#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <optional>

// The servers a sing-box document sends its engine to: its proxy outbound's server, or its
// WireGuard endpoint's peers, with their ports and transports. What the guard lets the
// engine reach is read from the very document sing-box runs.
struct EngineServer {
    QHostAddress address;
    quint16 port = 0;
    bool udp = false; // else TCP

    bool operator==(const EngineServer &) const = default;
};

namespace engine_servers {

// The servers of `document` that it names by address; a name is left out.
QList<EngineServer> of(const QString &document);

// The proxy outbound's server, when it is a name: sing-box would resolve it itself.
std::optional<QString> namedServer(const QString &document);

// `document` with its proxy outbound's server given as `address`; TLS keeps the name it
// already carries for the server. None when the document has no such outbound.
std::optional<QString> withServer(const QString &document, const QHostAddress &address);

} // namespace engine_servers
