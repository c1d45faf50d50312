#pragma once

#include <QString>
#include <memory>
#include <optional>

class DataProtection;
class QSettings;

// The access key between runs: protected for the signed-in user, Base64 under
// "sub_token" in the preferences store. The key never appears in a log.
class AccessKeyStore {
public:
    // Done, or why not, in words for the user (the system's reason and the file's place).
    struct Outcome {
        std::optional<QString> failure;
        explicit operator bool() const { return !failure.has_value(); }
    };

    AccessKeyStore(QSettings &settings, std::unique_ptr<DataProtection> protection);
    ~AccessKeyStore();

    // Fails when the key could not be protected or written; the key stored before stays.
    Outcome storeAccessKey(const QString &key);
    // None when absent, or when the value does not decode or unprotect.
    std::optional<QString> readAccessKey();
    // Fails when the key could not be removed from the file: it reads as absent all the
    // same, and the removal is tried again whenever the preferences are written.
    Outcome clearAccessKey();

private:
    QSettings &_settings;
    std::unique_ptr<DataProtection> _protection;
};
