/*
 * Seals bytes with libsodium's secretbox under a key that is read from its file again for each
 * call. A sealed value is the magic, the nonce, then the cipher text with its MAC, and unprotect
 * cuts it apart by those fixed sizes. forCurrentUser sets libsodium up before it hands out an
 * object, because the key, the nonce and the cipher all come from that library.
 */
#include "platform/data_protection.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray sealMagic = QByteArrayLiteral("LVK1");

// The per-user key: 32 random bytes in an owner-only file, created atomically on
// first use (written under a temporary name, then linked into place, so two
// starts never produce two keys and nobody sees a half-written file).
std::optional<QByteArray> userKey()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return std::nullopt;
    // Done on each call, so a directory that already existed with wider permissions is narrowed
    // too.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray path = QFile::encodeName(dir + QStringLiteral("/access.key"));

    auto readKey = [&]() -> std::optional<QByteArray> {
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        QByteArray key(crypto_secretbox_KEYBYTES, '\0');
        const ssize_t n = ::read(fd, key.data(), size_t(key.size()));
        ::close(fd);
        // A short read is refused, or the zeros left in the buffer would become part of the key.
        if (n != ssize_t(key.size()))
            return std::nullopt;
        return key;
    };
    if (auto existing = readKey())
        return existing;

    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), size_t(key.size()));
    const QByteArray temp = path + ".tmp." + QByteArray::number(qint64(::getpid()));
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt;
    const bool written =
        ::write(fd, key.constData(), size_t(key.size())) == ssize_t(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // link() fails when the key file exists; rename() would replace it, and whatever was sealed
    // under the old key could no longer be opened.
    const bool linked = written && ::link(temp.constData(), path.constData()) == 0;
    ::unlink(temp.constData());
    if (linked)
        return key;
    return readKey(); // another start won the race
}

class SodiumProtection : public DataProtection {
public:
    std::optional<QByteArray> protect(const QByteArray &plain) override
    {
        const auto key = userKey();
        if (!key)
            return std::nullopt;
        // secretbox must not see the same nonce twice under one key, so each call draws a new one.
        // It is no secret and travels with the result.
        QByteArray nonce(crypto_secretbox_NONCEBYTES, '\0');
        randombytes_buf(nonce.data(), size_t(nonce.size()));
        // The MAC takes 16 bytes: 10 plain bytes give 26 here, and 54 with the 4-byte magic and
        // the 24-byte nonce.
        QByteArray cipher(plain.size() + crypto_secretbox_MACBYTES, '\0');
        crypto_secretbox_easy(reinterpret_cast<unsigned char *>(cipher.data()),
                              reinterpret_cast<const unsigned char *>(plain.constData()),
                              quint64(plain.size()),
                              reinterpret_cast<const unsigned char *>(nonce.constData()),
                              reinterpret_cast<const unsigned char *>(key->constData()));
        return sealMagic + nonce + cipher;
    }

    std::optional<QByteArray> unprotect(const QByteArray &sealed) override
    {
        const qsizetype header = sealMagic.size() + crypto_secretbox_NONCEBYTES;
        // The least is 4 + 24 + 16 = 44 bytes, an empty text sealed; anything shorter would make
        // the size of the plain buffer negative.
        if (!sealed.startsWith(sealMagic) || sealed.size() < header + qsizetype(crypto_secretbox_MACBYTES))
            return std::nullopt;
        const auto key = userKey();
        if (!key)
            return std::nullopt;
        const QByteArray nonce = sealed.mid(sealMagic.size(), crypto_secretbox_NONCEBYTES);
        const QByteArray cipher = sealed.mid(header);
        QByteArray plain(cipher.size() - crypto_secretbox_MACBYTES, '\0');
        // Nonzero when the MAC does not match: the bytes were changed or sealed under another key.
        if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                       reinterpret_cast<const unsigned char *>(cipher.constData()),
                                       quint64(cipher.size()),
                                       reinterpret_cast<const unsigned char *>(nonce.constData()),
                                       reinterpret_cast<const unsigned char *>(key->constData())) != 0)
            return std::nullopt;
        return plain;
    }
};

} // namespace

std::unique_ptr<DataProtection> DataProtection::forCurrentUser()
{
    // A repeated call returns 1, which is no failure; only a negative result gives the caller a
    // null pointer.
    if (sodium_init() < 0)
        return nullptr;
    return std::make_unique<SodiumProtection>();
}
