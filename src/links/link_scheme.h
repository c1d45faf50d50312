#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The link schemes a subscription may hold, each listed once (link_scheme.cpp).
// A link's scheme is decided by its beginning, exactly and case-sensitively.
enum class LinkScheme { vless, hysteria2, wireguard, awg, amnezia };

// What a link carries: URI fields (VLESS, Hysteria2) or a Base64 WireGuard
// configuration (WireGuard, and the AWG family: "awg://" and "amnezia://").
enum class LinkFamily { vless, hysteria2, wireguard, awg };

std::optional<LinkScheme> schemeOf(QStringView link);
std::optional<LinkFamily> familyOf(QStringView link);

// WireGuard and AWG links: the subscription's "AWG-family" links.
bool carriesWireGuardConfiguration(LinkFamily family);

// The display name after the first "#" (which must not open the link), percent-decoded with
// "+" kept; the text as written when its escapes are broken, its bytes are not UTF-8 or it is
// not ASCII. None when there is no "#" or nothing follows it.
std::optional<QString> displayNameOf(QStringView link);
