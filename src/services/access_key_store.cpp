#include "services/access_key_store.h"

#include "platform/data_protection.h"
#include "support/text_codecs.h"

#include <QSettings>

namespace {
const QString tokenKey = QStringLiteral("sub_token");
}

AccessKeyStore::AccessKeyStore(QSettings &settings, std::unique_ptr<DataProtection> protection)
    : _settings(settings),
      _protection(std::move(protection))
{
}

AccessKeyStore::~AccessKeyStore() = default;

bool AccessKeyStore::storeAccessKey(const QString &key)
{
    if (!_protection)
        return false;
    const auto sealed = _protection->protect(key.toUtf8());
    if (!sealed)
        return false;
    _settings.setValue(tokenKey, QString::fromLatin1(sealed->toBase64()));
    _settings.sync();
    return _settings.status() == QSettings::NoError;
}

std::optional<QString> AccessKeyStore::readAccessKey()
{
    const QVariant stored = _settings.value(tokenKey);
    if (!stored.isValid() || !_protection)
        return std::nullopt;
    const auto sealed = text_codecs::decodeBase64Strict(stored.toString());
    if (!sealed)
        return std::nullopt;
    const auto plain = _protection->unprotect(*sealed);
    if (!plain)
        return std::nullopt;
    return text_codecs::decodeUtf8Strict(*plain);
}

void AccessKeyStore::clearAccessKey()
{
    _settings.remove(tokenKey);
    _settings.sync();
}
