// A subscription server's 200 answer, read, decoded, walked and turned into the
// catalogue. Input: the Content-Type value, a line feed, then the body bytes.
#include "fuzz_support.h"

#include "services/marzban_service.h"

namespace {

bool isLinkKind(const QString &line)
{
    for (const char *scheme : {"vless://", "hysteria2://", "wireguard://", "amnezia://", "awg://"}) {
        if (line.startsWith(QLatin1String(scheme)))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    const QByteArray contentType = newline < 0 ? QByteArray() : input.left(newline);
    const QByteArray body = newline < 0 ? input : input.mid(newline + 1);

    const QString endpoint = QStringLiteral("fuzz.example:443");
    const SubResult result = MarzbanService::parseBody(endpoint, body, contentType);

    if (result.status == SubStatus::invalid) {
        fuzz::expect(result.message && result.message->startsWith(endpoint),
                     "an invalid body says which address gave it", result.message.value_or(QString()));
        fuzz::expect(result.links.isEmpty() && !result.vlessLink && !result.awgLink && !result.hysteriaLink,
                     "nothing of an invalid body is used");
        return 0;
    }
    fuzz::expect(result.status == SubStatus::active, "a body is active or invalid", textForm(result.status));
    fuzz::expect(result.vlessLink || result.awgLink || result.hysteriaLink, "an active body has a link");
    fuzz::expect(!result.vlessLink || !result.vlessLink->contains(QLatin1String("@127.0.0.1:")),
                 "a panel's local inbound is never chosen", result.vlessLink.value_or(QString()));
    for (const ParsedLink &link : result.links) {
        fuzz::expect(!link.remark.isEmpty(), "every listed link has a display name", link.link);
        fuzz::expect(isLinkKind(link.link), "only links are listed", link.link);
        fuzz::expect(link.link == link.link.trimmed(), "listed links are trimmed", link.link);
    }
    fuzz::checkCatalogue(result.links);
    return 0;
}
