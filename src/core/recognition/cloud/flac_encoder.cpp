// SPDX-License-Identifier: MIT
#include "core/recognition/cloud/flac_encoder.h"

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <vector>

#include <FLAC/stream_encoder.h>

namespace veskaro::FlacEncoder {

namespace {

// libFLAC is opened with the first upload that encodes, not linked: only the
// cloud engine needs it, and a start would map it (and libogg) for nothing.
// Without it every encoding gives nothing, and the upload goes as WAV.
#define VESKARO_FLAC_FUNCTIONS(X)                                                                                      \
    X(FLAC__stream_encoder_new)                                                                                        \
    X(FLAC__stream_encoder_delete)                                                                                     \
    X(FLAC__stream_encoder_set_channels)                                                                               \
    X(FLAC__stream_encoder_set_bits_per_sample)                                                                        \
    X(FLAC__stream_encoder_set_sample_rate)                                                                            \
    X(FLAC__stream_encoder_set_compression_level)                                                                      \
    X(FLAC__stream_encoder_set_blocksize)                                                                              \
    X(FLAC__stream_encoder_set_total_samples_estimate)                                                                 \
    X(FLAC__stream_encoder_init_stream)                                                                                \
    X(FLAC__stream_encoder_process_interleaved)                                                                        \
    X(FLAC__stream_encoder_finish)

// Loads libFLAC at run time and drives it through a table of function pointers. encode runs
// encodedParts, which feeds the samples to the encoder while onWrite and onMetadata fill a
// Collector, and then container, which checks the result and joins header and frames. The
// STREAMINFO makes a round trip on the way: it is serialised, wrapped in a cookie, unwrapped and
// parsed again before it is trusted as a header. The table is the only state shared between calls;
// encoder and Collector belong to one call.
struct Codec {
#define VESKARO_FLAC_MEMBER(name) decltype(&::name) name = nullptr;
    VESKARO_FLAC_FUNCTIONS(VESKARO_FLAC_MEMBER)
#undef VESKARO_FLAC_MEMBER
};

const Codec* codec()
{
    // A function-local static is initialised once even when several threads arrive together. A
    // failed load is remembered as well: later calls get null without another attempt.
    static const Codec* const loaded = []() -> const Codec* {
        // Never closed: an encoder may be running on another thread.
        void* handle = dlopen(VESKARO_FLAC_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return nullptr;
        auto* table = new Codec;
        // One missing symbol discards the whole table, so callers test codec() for null and need
        // not test single functions.
        bool complete = true;
#define VESKARO_FLAC_RESOLVE(name)                                                                                     \
    table->name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                                           \
    complete = complete && table->name != nullptr;
        VESKARO_FLAC_FUNCTIONS(VESKARO_FLAC_RESOLVE)
#undef VESKARO_FLAC_RESOLVE
        if (!complete) {
            delete table;
            return nullptr;
        }
        // The table is kept for the life of the process, so the pointer may be held without a lock
        // or an owner.
        return table;
    }();
    return loaded;
}

// One full packet of 16-bit samples: 2 × 4608 = 9216 bytes. container refuses shorter input too,
// so encodedParts can stop before it loads the library.
constexpr qint64 kMinInputBytes = 2 * kFramesPerPacket;
constexpr int kCompressionLevel = 5;

qint64 ceilDiv(qint64 a, qint64 b)
{
    // Rounds up, for a non-negative a and a positive b: ceilDiv(4608, 4608) is 1 and ceilDiv(4609,
    // 4608) is 2.
    return (a + b - 1) / b;
}

struct EncoderDeleter {
    // unique_ptr calls this only for a non-null encoder, which can only have come from a loaded
    // table, so codec() is not null here.
    void operator()(FLAC__StreamEncoder* e) const { codec()->FLAC__stream_encoder_delete(e); }
};

struct Collector {
    EncodedParts parts;
    // QByteArray::append copies more than it needs to in Qt 6.4; frames are
    // gathered here and moved into the parts once.
    std::vector<char> frames;
    // Stays empty if the encoder never reports a STREAMINFO; the parts then carry no cookie and
    // container refuses them.
    std::optional<QByteArray> streamInfo; // the final STREAMINFO, serialised
};

// Writes the low `bits` bits of value, highest first, and moves bitPos on. It only sets bits and
// never clears them, so `out` must start zeroed and be long enough.
void putBits(QByteArray& out, int& bitPos, quint64 value, int bits)
{
    for (int i = bits - 1; i >= 0; --i) {
        if ((value >> i) & 1u)
            out[bitPos / 8] = char(quint8(out[bitPos / 8]) | (0x80u >> (bitPos % 8)));
        ++bitPos;
    }
}

// STREAMINFO as FLAC lays it out, from libFLAC's parsed form.
QByteArray serialiseStreamInfo(const FLAC__StreamMetadata_StreamInfo& si)
{
    QByteArray out(34, '\0');
    int pos = 0;
    putBits(out, pos, si.min_blocksize, 16);
    putBits(out, pos, si.max_blocksize, 16);
    putBits(out, pos, si.min_framesize, 24);
    putBits(out, pos, si.max_framesize, 24);
    putBits(out, pos, si.sample_rate, 20);
    // Channels and bits per sample are stored less one: mono 16-bit is written as 0 in 3 bits and
    // 15 in 5 bits.
    putBits(out, pos, si.channels - 1, 3);
    putBits(out, pos, si.bits_per_sample - 1, 5);
    putBits(out, pos, si.total_samples, 36);
    // The fields above take 16+16+24+24+20+3+5+36 = 144 bits, which is 18 bytes, so the 16 MD5
    // bytes start at 18 and fill the 34.
    for (int i = 0; i < 16; ++i)
        out[18 + i] = char(si.md5sum[i]);
    return out;
}

// The codec's cookie in the form the checks expect: one 'dfLa' box holding a
// last-block STREAMINFO header and the block.
QByteArray dfLaBox(const QByteArray& streamInfo)
{
    QByteArray box;
    // Big-endian box size 0x32 = 50: 4 for the size, 4 for the type, 4 zero bytes, 4 for the block
    // header and 34 for the block. The explicit lengths are needed because the literals contain
    // zero bytes.
    box.append("\x00\x00\x00\x32", 4);
    box.append("dfLa", 4);
    box.append("\x00\x00\x00\x00", 4);
    // 0x80 marks the last metadata block, of type 0 (STREAMINFO); 0x22 is its length, 34.
    box.append("\x80\x00\x00\x22", 4);
    box.append(streamInfo);
    return box;
}

FLAC__StreamEncoderWriteStatus onWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                       uint32_t samples, uint32_t, void* clientData)
{
    auto* c = static_cast<Collector*>(clientData);
    // Metadata ("fLaC", STREAMINFO, the vendor comment) comes with 0 samples;
    // we write our own header, so only frames are kept.
    if (samples > 0) {
        const auto* bytesIn = reinterpret_cast<const char*>(buffer);
        c->frames.insert(c->frames.end(), bytesIn, bytesIn + bytes);
        // libFLAC hands over one frame per call when samples is above 0, so counting calls counts
        // packets. container compares this count with the one the input length demands.
        ++c->parts.packets;
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

void onMetadata(const FLAC__StreamEncoder*, const FLAC__StreamMetadata* metadata, void* clientData)
{
    auto* c = static_cast<Collector*>(clientData);
    if (metadata && metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
        c->streamInfo = serialiseStreamInfo(metadata->data.stream_info);
}

} // namespace

std::optional<StreamInfo> StreamInfo::fromBytes(const QByteArray& block)
{
    if (block.size() != 34)
        return std::nullopt;
    auto byte = [&](int i) { return quint64(quint8(block[i])); };
    StreamInfo si;
    si.minimumBlockSize = qint64(byte(0) << 8 | byte(1));
    si.maximumBlockSize = qint64(byte(2) << 8 | byte(3));
    // Bytes 10…17 hold rate (20), channels−1 (3), bits−1 (5), total samples (36).
    quint64 v = 0;
    // Big-endian, so byte 10 ends up in the top bits: the rate is above bit 44, channels−1 in bits
    // 41–43, bits−1 in 36–40 and the total in the low 36.
    for (int i = 10; i < 18; ++i)
        v = v << 8 | byte(i);
    si.sampleRate = qint64(v >> 44);
    si.channelCount = qint64((v >> 41) & 0x7) + 1;
    si.bitsPerSample = qint64((v >> 36) & 0x1F) + 1;
    si.totalSamples = qint64(v & 0xFFFFFFFFFull);
    return si;
}

std::optional<QByteArray> streamInfoFromMagicCookie(const QByteArray& cookie)
{
    if (cookie.size() != 50)
        return std::nullopt;
    if (cookie.left(4) != QByteArray("\x00\x00\x00\x32", 4) || cookie.mid(4, 4) != "dfLa")
        return std::nullopt;
    // The mask drops the last-block flag, so either setting passes, but the block type must be 0.
    if ((quint8(cookie[12]) & 0x7F) != 0)
        return std::nullopt;
    if (cookie.mid(13, 3) != QByteArray("\x00\x00\x22", 3))
        return std::nullopt;
    // The block follows 8 bytes of size and type, 4 that are not looked at, and the 4-byte block
    // header.
    return cookie.mid(16, 34);
}

std::optional<EncodedParts> encodedParts(const QByteArray& pcm16, int sampleRate)
{
    const qint64 byteCount = pcm16.size();
    // An odd byte count would end in half a sample, and a rate above 20 bits would not fit
    // STREAMINFO.
    if (byteCount < kMinInputBytes || byteCount % 2 != 0 || sampleRate < 1 || sampleRate > kMaxSampleRate)
        return std::nullopt;

    const Codec* flac = codec();
    if (!flac)
        return std::nullopt;
    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder(flac->FLAC__stream_encoder_new());
    if (!encoder)
        return std::nullopt;
    const qint64 totalFrames = byteCount / 2;
    // These settings must precede init_stream; libFLAC refuses them on an initialised encoder. The
    // chain stops at the first refusal.
    bool ok = flac->FLAC__stream_encoder_set_channels(encoder.get(), 1)
        && flac->FLAC__stream_encoder_set_bits_per_sample(encoder.get(), 16)
        && flac->FLAC__stream_encoder_set_sample_rate(encoder.get(), uint32_t(sampleRate))
        && flac->FLAC__stream_encoder_set_compression_level(encoder.get(), kCompressionLevel)
        && flac->FLAC__stream_encoder_set_blocksize(encoder.get(), uint32_t(kFramesPerPacket))
        && flac->FLAC__stream_encoder_set_total_samples_estimate(encoder.get(), FLAC__uint64(totalFrames));
    if (!ok)
        return std::nullopt;

    Collector collector;
    // Only a starting capacity of half the input size; the vector grows if the frames need more.
    collector.frames.reserve(size_t(byteCount / 2));
    // The two nulls are the seek and tell callbacks. Without them libFLAC cannot go back to
    // rewrite the header it put out first, so the final values are taken from onMetadata.
    if (flac->FLAC__stream_encoder_init_stream(encoder.get(), onWrite, nullptr, nullptr, onMetadata, &collector)
        != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return std::nullopt;

    // The hand-overs are bounded like a codec that might never report the end:
    // at most one call per packet plus a margin.
    const qint64 callBudget = ceilDiv(totalFrames, kFramesPerPacket) + 16;
    const auto* samples = reinterpret_cast<const uchar*>(pcm16.constData());
    std::vector<FLAC__int32> input(static_cast<size_t>(kMaxFramesPerInput));
    qint64 position = 0;
    qint64 calls = 0;
    while (position < totalFrames) {
        if (++calls > callBudget)
            return std::nullopt;
        // 40000 samples go over in three calls: 18432, 18432 and 3136.
        const qint64 k = std::min(kMaxFramesPerInput, totalFrames - position);
        for (qint64 i = 0; i < k; ++i) {
            const qint64 at = (position + i) * 2;
            // Joins low and high byte, then passes through qint16 so that the sign is extended: FE
            // FF becomes 0xFFFE and then −2, not 65534.
            input[size_t(i)] = FLAC__int32(qint16(quint16(samples[at]) | quint16(samples[at + 1]) << 8));
        }
        if (!flac->FLAC__stream_encoder_process_interleaved(encoder.get(), input.data(), uint32_t(k)))
            return std::nullopt;
        position += k;
    }
    // Finishing flushes the last, possibly short, frame and reports the final
    // STREAMINFO (total samples and MD5 filled in).
    if (!flac->FLAC__stream_encoder_finish(encoder.get()))
        return std::nullopt;

    // Must come after finish, which can still call both callbacks and add to the collector.
    EncodedParts parts = std::move(collector.parts);
    parts.frames = QByteArray(collector.frames.data(), qsizetype(collector.frames.size()));
    parts.fedFrames = position;
    if (collector.streamInfo)
        parts.cookie = dfLaBox(*collector.streamInfo);
    return parts;
}

std::optional<QByteArray> container(const EncodedParts& parts, qint64 totalFrames, int sampleRate)
{
    // The packet count must match the length: 16000 samples need 4 packets, three full ones
    // (13824) and one of 2176. A lost or extra packet shows up here.
    if (totalFrames < kFramesPerPacket || parts.fedFrames != totalFrames
        || parts.packets != ceilDiv(totalFrames, kFramesPerPacket))
        return std::nullopt;
    // A FLAC frame starts with a fixed sync pattern, so the second byte is 0xF8 or 0xF9; the
    // masked bit tells fixed from variable block size.
    if (parts.frames.size() < 2 || quint8(parts.frames[0]) != 0xFF || (quint8(parts.frames[1]) & 0xFE) != 0xF8)
        return std::nullopt;
    if (!parts.cookie)
        return std::nullopt;
    const auto block = streamInfoFromMagicCookie(*parts.cookie);
    if (!block)
        return std::nullopt;
    const auto info = StreamInfo::fromBytes(*block);
    if (!info)
        return std::nullopt;
    // The header has to describe exactly the audio that was fed in, since a decoder relies on it.
    if (info->sampleRate != sampleRate || info->channelCount != 1 || info->bitsPerSample != 16
        || info->totalSamples != totalFrames)
        return std::nullopt;

    // 42 = 4 for "fLaC", 4 for the block header and 34 for STREAMINFO. The buffer is
    // uninitialised, so the three copies must cover it without a gap.
    QByteArray stream(42 + parts.frames.size(), Qt::Uninitialized);
    char* out = stream.data();
    std::memcpy(out, "fLaC\x80\x00\x00\x22", 8);
    std::memcpy(out + 8, block->constData(), 34);
    std::memcpy(out + 42, parts.frames.constData(), size_t(parts.frames.size()));
    return stream;
}

std::optional<QByteArray> encode(const QByteArray& pcm16, int sampleRate)
{
    const auto parts = encodedParts(pcm16, sampleRate);
    if (!parts)
        return std::nullopt;
    return container(*parts, pcm16.size() / 2, sampleRate);
}

} // namespace veskaro::FlacEncoder
