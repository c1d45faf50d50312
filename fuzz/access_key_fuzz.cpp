// Typed, pasted or linked text as an access key: normalised, and the key or address
// that a fetch would ask for built from it.
#include "fuzz_support.h"

#include "services/marzban_service.h"
#include "support/text_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz::text(data, size);
    const QString token = MarzbanService::normalizeToken(text);
    const bool typedAddress = text.trimmed().startsWith(QLatin1String("http://")) ||
                              text.trimmed().startsWith(QLatin1String("https://"));
    if (!typedAddress)
        fuzz::expect(token == text.trimmed(), "a bare key is only trimmed", token);
    // An address is asked as it is; only a key goes into the request path.
    if (token.startsWith(QLatin1String("http://")) || token.startsWith(QLatin1String("https://")))
        return 0;
    const QString encoded = text_codecs::percentEncodeComponent(token);
    fuzz::expect(text_codecs::percentDecode(encoded, false) == token,
                 "a key survives percent-encoding into the request path", token);
    return 0;
}
