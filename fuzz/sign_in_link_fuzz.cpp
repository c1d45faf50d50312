// Any text handed over as a sign-in link: the key is found only in a
// duvozedad://auth link and is never blank.
#include "fuzz_support.h"

#include "controllers/deep_link_service.h"
#include "services/marzban_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString link = fuzz::text(data, size);
    const std::optional<QString> key = DeepLinkService::keyOfSignInLink(link);
    if (!key)
        return 0;
    fuzz::expect(link.startsWith(QLatin1String("duvozedad:"), Qt::CaseInsensitive),
                 "only sign-in links carry a key", link);
    fuzz::expect(!key->trimmed().isEmpty(), "a blank key is no key", link);
    MarzbanService::normalizeToken(*key);
    return 0;
}
