#pragma once

#include <QByteArray>
#include <memory>
#include <optional>

// Protects bytes so that only the same user account can read them back.
// Windows: DPAPI. Elsewhere: libsodium secretbox with a random per-user key kept
// in an owner-only file under the user's data directory.
class DataProtection {
public:
    virtual ~DataProtection() = default;
    virtual std::optional<QByteArray> protect(const QByteArray &plain) = 0;
    virtual std::optional<QByteArray> unprotect(const QByteArray &sealed) = 0;

    static std::unique_ptr<DataProtection> forCurrentUser();
};
