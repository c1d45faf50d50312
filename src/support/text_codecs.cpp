#include "support/text_codecs.h"

#include <QStringDecoder>

namespace text_codecs {

namespace {
int base64Value(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 26;
    if (u >= '0' && u <= '9')
        return u - '0' + 52;
    if (u == '+' || u == '-')
        return 62;
    if (u == '/' || u == '_')
        return 63;
    return -1;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}
} // namespace

std::optional<QByteArray> decodeBase64Strict(QStringView text, bool acceptPercentPad)
{
    QString normalized;
    if (acceptPercentPad && text.contains(QLatin1Char('%'))) {
        normalized = text.toString();
        normalized.replace(QLatin1String("%3D"), QLatin1String("="), Qt::CaseInsensitive);
        text = normalized;
    }
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    while (padding < text.size() && padding < 2 && text[text.size() - 1 - padding] == QLatin1Char('='))
        ++padding;
    const qsizetype dataLength = text.size() - padding;
    // Written in place: a subscription body runs to megabytes.
    QByteArray out(dataLength * 3 / 4, Qt::Uninitialized);
    char *next = out.data();
    quint32 buffer = 0;
    int bits = 0;
    for (qsizetype i = 0; i < dataLength; ++i) {
        const int value = base64Value(text[i]);
        if (value < 0)
            return std::nullopt; // includes a "=" that is not final padding
        buffer = (buffer << 6) | quint32(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *next++ = char((buffer >> bits) & 0xFF);
        }
    }
    out.truncate(next - out.constData());
    // A group of four with padding must leave the right number of data characters.
    if (padding > 0 && (dataLength % 4) != 4 - padding)
        return std::nullopt;
    if (padding == 0 && dataLength % 4 != 0)
        return std::nullopt;
    return out;
}

std::optional<QString> decodeUtf8Strict(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString decodeUtf8Lenient(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

QString percentEncodeComponent(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        const auto byte = static_cast<unsigned char>(ch);
        const bool keep = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.' ||
                          byte == '!' || byte == '~' || byte == '*' || byte == '\'' || byte == '(' ||
                          byte == ')';
        if (keep) {
            out.append(QLatin1Char(char(byte)));
        } else {
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[byte >> 4]));
            out.append(QLatin1Char(hex[byte & 0xF]));
        }
    }
    return out;
}

std::optional<QString> percentDecode(QStringView text, bool plusAsSpace, bool asciiOnly)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('%')) {
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            bytes.append(char(high * 16 + low));
            i += 2;
        } else if (c == QLatin1Char('+') && plusAsSpace) {
            bytes.append(' ');
        } else if (c.unicode() < 0x80) {
            bytes.append(char(c.unicode()));
        } else {
            if (asciiOnly)
                return std::nullopt;
            qsizetype end = i + 1;
            while (end < text.size() && text[end].unicode() >= 0x80)
                ++end;
            bytes.append(text.mid(i, end - i).toUtf8());
            i = end - 1;
        }
    }
    return decodeUtf8Strict(bytes);
}

} // namespace text_codecs
