// Any display name through the flag, tier and name rules, and as the remark of a
// VLESS link and of an AWG link in one catalogue.
#include "fuzz_support.h"

namespace {

bool isRegionalIndicator(char32_t codePoint) { return codePoint >= 0x1F1E6 && codePoint <= 0x1F1FF; }

bool isFlag(const QString &text)
{
    const QList<uint> codePoints = text.toUcs4();
    return text == QStringLiteral("🌐") || (codePoints.size() == 2 && isRegionalIndicator(codePoints[0]) &&
                                           isRegionalIndicator(codePoints[1]));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString remark = fuzz::text(data, size);

    const QString flag = ServerCatalogue::flagFromRemark(remark);
    fuzz::expect(isFlag(flag), "a flag is two regional indicators or the globe", flag);
    const QString normalized = ServerCatalogue::normalizeRemark(remark);
    fuzz::expect(ServerCatalogue::normalizeRemark(normalized) == normalized,
                 "normalising twice changes nothing", normalized);
    ServerCatalogue::remarkCore(normalized);
    ServerCatalogue::tierFromRemark(remark);

    const QList<ParsedLink> links{
        {remark, QStringLiteral("vless://u@a.example:443?security=tls#x")},
        {remark.toUpper(), QStringLiteral("awg://Y29uZg==#x")},
        {remark.left(remark.size() / 2), QStringLiteral("wireguard://Y29uZg==#x")},
    };
    fuzz::checkCatalogue(links);
    return 0;
}
