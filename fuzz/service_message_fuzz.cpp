// Any bytes as what a caller sends lumiva-vpn-service, cut into messages by the reader
// the service uses: whole, in pieces of sizes drawn from the input, and a byte at a
// time, which must all read alike, and all as the frames' own lengths say.
#include "fuzz_support.h"

#include "engine/service_message.h"

#include <QtEndian>
#include <span>

namespace {

struct Stream {
    std::vector<QJsonObject> messages;
    std::optional<QString> fault;
    std::optional<QString> cutOff; // finish()'s word
};

// Feeds `input` in pieces of the sizes `nextSize` gives.
template <typename Sizes>
Stream readInPieces(const QByteArray &input, Sizes nextSize)
{
    ServiceMessageReader reader;
    Stream stream;
    for (qsizetype at = 0; at < input.size();) {
        const qsizetype size = std::min(nextSize(), input.size() - at);
        ServiceMessageReader::Read read = reader.append(input.mid(at, size));
        at += size;
        fuzz::expect(!stream.fault || (read.messages.empty() && !read.fault),
                     "nothing is read after a fault");
        stream.messages.insert(stream.messages.end(), read.messages.begin(), read.messages.end());
        if (read.fault)
            stream.fault = read.fault;
    }
    stream.cutOff = reader.finish();
    fuzz::expect(!stream.fault || !stream.cutOff, "a stream that failed reports no cut-off message");
    return stream;
}

// The frames as their headers lay them out, apart from the reader: how many are whole
// and sized within the limit, and where the bytes after them begin.
struct Frames {
    qsizetype whole = 0;
    qsizetype end = 0;
    bool badLength = false;
};

Frames walkFrames(const QByteArray &input)
{
    Frames frames;
    constexpr qsizetype maxBody = service_message::maxBytes - service_message::headerBytes;
    while (input.size() - frames.end >= service_message::headerBytes) {
        const quint32 length = qFromBigEndian<quint32>(input.constData() + frames.end);
        if (length == 0 || length > quint32(maxBody)) {
            frames.badLength = true;
            return frames;
        }
        if (input.size() - frames.end - service_message::headerBytes < qsizetype(length))
            return frames;
        frames.end += service_message::headerBytes + qsizetype(length);
        ++frames.whole;
    }
    return frames;
}

QString describe(const Stream &stream)
{
    return QStringLiteral("%1 messages, fault %2, cut-off %3")
        .arg(stream.messages.size())
        .arg(stream.fault.value_or(QStringLiteral("none")), stream.cutOff.value_or(QStringLiteral("none")));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const Stream whole = readInPieces(input, [&input] { return std::max<qsizetype>(input.size(), 1); });

    // Piece sizes from the input itself (FNV-1a, then xorshift), mostly small ones, which
    // cut headers and bodies anywhere.
    quint32 state = 2166136261u;
    for (const uint8_t byte : std::span(data, size))
        state = (state ^ byte) * 16777619u;
    const Stream pieces = readInPieces(input, [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return qsizetype(state % 8 == 0 ? 1 + state % 4096 : 1 + state % 7);
    });
    const Stream bytes = readInPieces(input, [] { return qsizetype(1); });
    for (const Stream *other : {&pieces, &bytes}) {
        fuzz::expect(
            other->messages == whole.messages && other->fault == whole.fault && other->cutOff == whole.cutOff,
            "pieces read as the whole does", describe(*other) + QStringLiteral(" / ") + describe(whole));
    }

    const Frames frames = walkFrames(input);
    const qsizetype read = qsizetype(whole.messages.size());
    fuzz::expect(read <= frames.whole, "no message beyond the whole frames", describe(whole));
    if (frames.badLength && read == frames.whole)
        fuzz::expect(whole.fault.has_value(), "a frame's length beyond the limit is a fault",
                     describe(whole));
    if (whole.fault)
        fuzz::expect(read < frames.whole || frames.badLength, "a fault is a frame's length or its body",
                     describe(whole));
    if (!whole.fault) {
        fuzz::expect(read == frames.whole, "every whole frame is a message", describe(whole));
        fuzz::expect(whole.cutOff.has_value() == (frames.end < input.size()),
                     "finish() reports exactly a frame left unfinished", describe(whole));
    }

    for (const QJsonObject &message : whole.messages) {
        // A message the reader took fits a frame again, and reads back as itself.
        const std::optional<QByteArray> framed = service_message::encode(message);
        fuzz::expect(framed.has_value(), "every message read fits a message", QString::number(input.size()));
        ServiceMessageReader again;
        const ServiceMessageReader::Read reread = again.append(*framed);
        fuzz::expect(reread.messages.size() == 1 && reread.messages.front() == message && !reread.fault &&
                         !again.finish(),
                     "a message framed again reads back as itself");
    }
    return 0;
}
