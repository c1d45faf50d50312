#include "services/access_key_store.h"

#include "platform/data_protection.h"
#include "support/text_codecs.h"

#include <QSaveFile>
#include <QSettings>

namespace {

const QString tokenKey = QStringLiteral("sub_token");

// A QSettings keeps the first error it meets for its whole life, so every change is
// judged by a QSettings of its own on the same store. QSettings objects on one file
// share what they hold, so the change is seen through the long-lived one too.
std::unique_ptr<QSettings> sameStore(const QSettings &settings)
{
    if (!settings.organizationName().isEmpty())
        return std::make_unique<QSettings>(settings.format(), settings.scope(), settings.organizationName(),
                                           settings.applicationName());
    return std::make_unique<QSettings>(settings.fileName(), settings.format());
}

// QSettings says no more than "access error". For a preferences file, a trial write
// beside it (dropped, never put in its place) gives the system's own reason.
QString writeFailure(const QSettings &settings)
{
    const QString place = settings.fileName();
#ifndef Q_OS_WIN
    QSaveFile trial(place);
    if (!trial.open(QIODevice::WriteOnly) || trial.write(QByteArray(4096, '\n')) < 0 || !trial.flush())
        return trial.errorString() + QStringLiteral(" (") + place + QLatin1Char(')');
#endif
    return QStringLiteral("запись не удалась (") + place + QLatin1Char(')');
}

// Writes `store` out; gives why that failed, or none.
std::optional<QString> syncFailure(QSettings &store)
{
    store.sync();
    if (store.status() == QSettings::NoError)
        return std::nullopt;
    return writeFailure(store);
}

} // namespace

AccessKeyStore::AccessKeyStore(QSettings &settings, std::unique_ptr<DataProtection> protection)
    : _settings(settings),
      _protection(std::move(protection))
{
}

AccessKeyStore::~AccessKeyStore() = default;

AccessKeyStore::Outcome AccessKeyStore::storeAccessKey(const QString &key)
{
    const auto sealed = _protection ? _protection->protect(key.toUtf8()) : std::nullopt;
    if (!sealed)
        return {QStringLiteral("защита ключа для этой учётной записи недоступна")};
    const std::unique_ptr<QSettings> store = sameStore(_settings);
    const QVariant before = store->value(tokenKey);
    store->setValue(tokenKey, QString::fromLatin1(sealed->toBase64()));
    const std::optional<QString> failure = syncFailure(*store);
    // A key that is not in the file must not be read back in this run, nor written
    // by a later save of other preferences.
    if (failure && before.isValid())
        store->setValue(tokenKey, before);
    else if (failure)
        store->remove(tokenKey);
    return {failure};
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

AccessKeyStore::Outcome AccessKeyStore::clearAccessKey()
{
    // A removal that could not be written stays pending in memory: the session ends
    // all the same, and a later write may still take the key off the disk.
    const std::unique_ptr<QSettings> store = sameStore(_settings);
    store->remove(tokenKey);
    return {syncFailure(*store)};
}
