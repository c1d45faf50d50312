/*
 * Passes bytes through DPAPI, with one function serving both directions; the key is left to
 * Windows.
 */
#include "platform/data_protection.h"

#include <windows.h>
#include <dpapi.h>

namespace {

// DPAPI ties the sealed bytes to the signed-in Windows user.
class DpapiProtection : public DataProtection {
public:
    std::optional<QByteArray> protect(const QByteArray &plain) override { return transform(plain, true); }
    std::optional<QByteArray> unprotect(const QByteArray &sealed) override
    {
        return transform(sealed, false);
    }

private:
    static std::optional<QByteArray> transform(const QByteArray &input, bool seal)
    {
        // DATA_BLOB has no const form, hence the cast; DPAPI only reads the input.
        DATA_BLOB in{DWORD(input.size()), reinterpret_cast<BYTE *>(const_cast<char *>(input.constData()))};
        DATA_BLOB out{0, nullptr};
        // With UI_FORBIDDEN the call fails instead of showing a prompt.
        const BOOL ok = seal ? CryptProtectData(&in, L"lumiva", nullptr, nullptr, nullptr,
                                                CRYPTPROTECT_UI_FORBIDDEN, &out)
                             : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr,
                                                  CRYPTPROTECT_UI_FORBIDDEN, &out);
        if (!ok)
            return std::nullopt;
        QByteArray result(reinterpret_cast<const char *>(out.pbData), int(out.cbData));
        // DPAPI allocated this buffer and leaves freeing it to the caller. After an unprotect it
        // holds the plain text, so it is wiped first, once the result has its own copy.
        SecureZeroMemory(out.pbData, out.cbData);
        LocalFree(out.pbData);
        return result;
    }
};

} // namespace

std::unique_ptr<DataProtection> DataProtection::forCurrentUser()
{
    return std::make_unique<DpapiProtection>();
}
