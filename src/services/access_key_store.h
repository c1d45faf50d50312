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
    AccessKeyStore(QSettings &settings, std::unique_ptr<DataProtection> protection);
    ~AccessKeyStore();

    // False when the key could not be protected or written.
    bool storeAccessKey(const QString &key);
    // None when absent, or when the value does not decode or unprotect.
    std::optional<QString> readAccessKey();
    void clearAccessKey();

private:
    QSettings &_settings;
    std::unique_ptr<DataProtection> _protection;
};
