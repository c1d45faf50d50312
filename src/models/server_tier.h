#pragma once

#include <QString>
#include <optional>

// A location's tier, read from its name in the subscription (ServerCatalogue).
enum class ServerTier {
    main,
    privateTier, // "Private"; `private` is a keyword
    pro,
    nordic,
    max,
};

inline constexpr ServerTier allServerTiers[] = {ServerTier::main, ServerTier::privateTier, ServerTier::pro,
                                                ServerTier::nordic, ServerTier::max};

// The tier's Russian name: "ОСНОВНОЙ", "ПРИВАТНЫЙ", "ПРО", "ХОЛОДНЫЙ", "МАКС". The
// engine's note in engine.json and the --check-key output carry it, so it never changes.
QString storedName(ServerTier tier);
// The tier a stored name names, written exactly so; none for any other text.
std::optional<ServerTier> tierFromStoredName(const QString &name);
