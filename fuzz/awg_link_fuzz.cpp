// AWG links on the connect path and the probing path: the payload decoded to the
// configuration text and the endpoint read from it. The input is tried as a whole
// link and, wrapped in URL-safe Base64 without padding, as the configuration text.
#include "controllers/latency_prober.h"
#include "fuzz_support.h"
#include "links/wireguard_conf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString link = fuzz::text(data, size);
    decodeWireGuardPayload(link, Base64Padding::added);
    if (const auto endpoint = LatencyProber::endpointFromAwgLink(link)) {
        fuzz::expect(!endpoint->host.isEmpty() && endpoint->port == 443,
                     "an AWG endpoint is a host on port 443", endpoint->host);
    }

    const QByteArray conf(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString wrapped =
        QStringLiteral("awg://") +
        QString::fromLatin1(conf.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
        QStringLiteral("#fuzz");
    const std::optional<QString> decoded = decodeWireGuardPayload(wrapped, Base64Padding::added);
    const bool utf8 = QString::fromUtf8(conf).toUtf8() == conf;
    fuzz::expect(decoded.has_value() == utf8, "a UTF-8 configuration always decodes", wrapped);
    if (decoded)
        fuzz::expect(decoded->toUtf8() == conf, "decoding gives the configuration back", *decoded);
    if (const auto endpoint = LatencyProber::endpointFromAwgLink(wrapped)) {
        fuzz::expect(!endpoint->host.isEmpty() && endpoint->port == 443,
                     "an AWG endpoint is a host on port 443", endpoint->host);
    }
    return 0;
}
