#pragma once

#include <QString>
#include <optional>

// What a subscription link gives sing-box, read one way for connect and for
// --print-config. An AWG-family link ("awg://", "amnezia://") carries a WireGuard
// configuration, whose Base64 subscriptions often leave unpadded; its endpoint names are
// resolved first (connect does, in the runner: sing-box takes addresses only), and then it
// becomes a document through SingBoxConfig::fromWgConf. Every other link is read by
// SingBoxConfig::fromUri.
struct LinkDocument {
    enum class Kind {
        document,         // `text` is the document
        awgConfiguration, // `text` is the configuration, its endpoint names unresolved
    };
    Kind kind = Kind::document;
    QString text;

    // None for a link that gives sing-box nothing.
    static std::optional<LinkDocument> read(const QString &link);

    // The document, with an AWG configuration's endpoint names as they stand.
    std::optional<QString> unresolvedDocument() const;
};
