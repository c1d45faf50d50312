#pragma once

#include "links/link_fault.h"

#include <QString>
#include <optional>
#include <variant>

// What a subscription link gives sing-box, read one way for connect and for
// --print-config. A WireGuard-family link ("wireguard://", and the AWG family's "awg://" and
// "amnezia://", whose Base64 subscriptions often leave unpadded) carries a WireGuard
// configuration; its endpoint names are resolved first (connect does, in the runner:
// sing-box takes addresses only), and then it becomes a document through
// SingBoxConfig::fromWgConf. Every other link is read by SingBoxConfig::fromUri. Either way
// the link is checked here, before any engine sees it.
struct LinkDocument {
    enum class Kind {
        document,               // `text` is the document
        wireGuardConfiguration, // `text` is the configuration, its endpoint names unresolved
    };
    Kind kind = Kind::document;
    QString text;

    // None for a link that gives sing-box nothing.
    static std::optional<LinkDocument> read(const QString &link);
    // The same reading, with the reason when the link gives nothing.
    static std::variant<LinkDocument, LinkFault> readOrFault(const QString &link);

    // The document, with a WireGuard configuration's endpoint names as they stand.
    std::optional<QString> unresolvedDocument() const;
};
