#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

// Strict text codecs shared by the subscription reader, the link readers and the
// configuration builder. Each gives none instead of guessing.
namespace text_codecs {

// Base64 in the standard or URL-safe alphabet (both may mix), length a multiple
// of four, "=" only as final padding. With `acceptPercentPad`, "%3D" also pads.
std::optional<QByteArray> decodeBase64Strict(QStringView text, bool acceptPercentPad = false);

// UTF-8 that must be well formed; a leading byte-order mark is kept as text.
std::optional<QString> decodeUtf8Strict(const QByteArray &bytes);

// UTF-8 bytes as text with U+FFFD for every malformed sequence.
QString decodeUtf8Lenient(const QByteArray &bytes);

// Keeps ASCII letters, digits and - _ . ! ~ * ' ( ); everything else becomes
// %XX (upper-case hex) per UTF-8 byte.
QString percentEncodeComponent(const QString &text);

// "%XX" escapes decoded as UTF-8 bytes. `plusAsSpace` reads "+" as a blank (form
// encoding). None for a "%" without two hex digits, malformed UTF-8, or (with
// `asciiOnly`) any character outside ASCII in the input.
std::optional<QString> percentDecode(QStringView text, bool plusAsSpace, bool asciiOnly = false);

} // namespace text_codecs
