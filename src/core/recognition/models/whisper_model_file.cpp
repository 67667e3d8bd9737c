// SPDX-License-Identifier: MIT
#include "core/recognition/models/whisper_model_file.h"

#include <array>
#include <cstring>
#include <map>
#include <string>

#include <QFile>

#include "core/recognition/models/speech_model_install_error.h"

namespace veskaro::WhisperModelFile {

namespace {

// Checks a whisper.cpp model file by walking its layout and comparing it with a list of weights
// worked out from the file's own header. problem reads the header into a Shape, turns its ftype
// into a weight type, has expectedWeights build the list, then ticks off stored weights until none
// is missing. Reader carries the position from one read to the next, so the reads must follow the
// file's order. shapeText reads the same header for a short description and stops there.
constexpr quint32 kMagic = 0x67676d6c; // "ggml", little-endian
constexpr int kQuantizationVersionFactor = 1000;
constexpr int kF32 = 0;
constexpr int kF16 = 1;
// No shape number of a published model comes near this; larger ones are
// damage, and would overflow the size arithmetic below.
constexpr qint32 kLargestDimension = 1 << 20;
// Checked before a name is read, so a damaged length is reported as a bad header.
constexpr qint32 kLongestName = 256;

using Dims = std::array<qint64, 4>;

// ne[0] is the row length, the dimension that block-wise types pack; unused dimensions are 1, so
// sizes multiply out and arrays compare directly.
struct Expected {
    Dims ne;
    int type = kF32;
};

// Signed 32-bit fields because Reader::i32 fills them straight from the file; a damaged negative
// value then shows as negative and fails the range checks.
struct Shape {
    qint32 vocab = 0, audioContext = 0, audioState = 0, audioHeads = 0, audioLayers = 0;
    qint32 textContext = 0, textState = 0, textHeads = 0, textLayers = 0, mels = 0, ftype = 0;
};

// Every weight a model of this shape has, with the dimensions and the type
// whisper.cpp gives it.
std::map<std::string, Expected> expectedWeights(const Shape& s, int wtype)
{
    // The convolution weights are never quantized: a Q5_0 model still has them as F16, and only an
    // all-F32 model has them as F32.
    const int convType = wtype == kF32 ? kF32 : kF16;
    std::map<std::string, Expected> w;
    auto add = [&w](const std::string& name, Dims ne, int type) { w[name] = Expected{ne, type}; };
    const qint64 a = s.audioState;
    const qint64 t = s.textState;
    add("encoder.positional_embedding", {a, s.audioContext, 1, 1}, kF32);
    add("encoder.conv1.weight", {3, s.mels, a, 1}, convType);
    add("encoder.conv1.bias", {1, a, 1, 1}, kF32);
    add("encoder.conv2.weight", {3, a, a, 1}, convType);
    add("encoder.conv2.bias", {1, a, 1, 1}, kF32);
    add("encoder.ln_post.weight", {a, 1, 1, 1}, kF32);
    add("encoder.ln_post.bias", {a, 1, 1, 1}, kF32);
    // The feed-forward part of a layer, six weights: mlp.0 widens n to 4n and mlp.2 narrows it
    // back. Only the two matrices take the model's type; biases and norms stay F32.
    auto block = [&](const std::string& prefix, qint64 n) {
        add(prefix + "mlp_ln.weight", {n, 1, 1, 1}, kF32);
        add(prefix + "mlp_ln.bias", {n, 1, 1, 1}, kF32);
        add(prefix + "mlp.0.weight", {n, 4 * n, 1, 1}, wtype);
        add(prefix + "mlp.0.bias", {4 * n, 1, 1, 1}, kF32);
        add(prefix + "mlp.2.weight", {4 * n, n, 1, 1}, wtype);
        add(prefix + "mlp.2.bias", {n, 1, 1, 1}, kF32);
    };
    // One attention part, nine weights. The key matrix has no bias, unlike query, value and out,
    // so adding one here would make every whole model look cut.
    auto attention = [&](const std::string& prefix, qint64 n) {
        add(prefix + "attn_ln.weight", {n, 1, 1, 1}, kF32);
        add(prefix + "attn_ln.bias", {n, 1, 1, 1}, kF32);
        add(prefix + "attn.query.weight", {n, n, 1, 1}, wtype);
        add(prefix + "attn.query.bias", {n, 1, 1, 1}, kF32);
        add(prefix + "attn.key.weight", {n, n, 1, 1}, wtype);
        add(prefix + "attn.value.weight", {n, n, 1, 1}, wtype);
        add(prefix + "attn.value.bias", {n, 1, 1, 1}, kF32);
        add(prefix + "attn.out.weight", {n, n, 1, 1}, wtype);
        add(prefix + "attn.out.bias", {n, 1, 1, 1}, kF32);
    };
    for (int i = 0; i < s.audioLayers; ++i) {
        const std::string prefix = "encoder.blocks." + std::to_string(i) + ".";
        block(prefix, a);
        attention(prefix, a);
    }
    add("decoder.positional_embedding", {t, s.textContext, 1, 1}, kF32);
    add("decoder.token_embedding.weight", {t, s.vocab, 1, 1}, wtype);
    add("decoder.ln.weight", {t, 1, 1, 1}, kF32);
    add("decoder.ln.bias", {t, 1, 1, 1}, kF32);
    for (int i = 0; i < s.textLayers; ++i) {
        const std::string prefix = "decoder.blocks." + std::to_string(i) + ".";
        block(prefix, t);
        attention(prefix, t);
        // A decoder layer attends twice: to its own text and, under names such as
        // "cross_attn.query.weight", to the encoder's output. That makes 24 weights per decoder
        // layer against 15 per encoder layer.
        attention(prefix + "cross_", t);
    }
    // With 12 layers on each side: 7 encoder and 4 decoder weights outside the layers, 12 × 15 and
    // 12 × 24 inside them, 479 in all.
    return w;
}

// The bytes of a weight of these dimensions in this type; nothing when its
// rows do not divide into whole blocks.
std::optional<qint64> bytesOf(const Dims& ne, const TypeLayout& layout)
{
    // A row of 384 in Q5_0 is 12 blocks of 22 bytes, 264 bytes; in Q2_K, with 256 elements per
    // block, the same row does not divide and gives nothing.
    if (ne[0] % layout.blockElements != 0)
        return std::nullopt;
    return ne[0] / layout.blockElements * layout.blockBytes * ne[1] * ne[2] * ne[3];
}

// Reads the file front to back; every read past its end marks it cut.
class Reader {
public:
    // The size is taken once, here, and the position starts at 0, so the file must be freshly
    // opened.
    explicit Reader(QFile& file) : m_file(file), m_size(file.size()) {}
    [[nodiscard]] qint64 position() const { return m_position; }
    [[nodiscard]] qint64 size() const { return m_size; }
    [[nodiscard]] qint64 left() const { return m_size - m_position; }
    bool i32(qint32& value)
    {
        char bytes[4];
        if (m_file.read(bytes, 4) != 4)
            return false;
        // The bytes are copied in the machine's own order, which matches the file's on a
        // little-endian one.
        std::memcpy(&value, bytes, 4);
        m_position += 4;
        return true;
    }
    // Reads `count` bytes into `into`, or skips them when it is null; the position moves only on
    // success.
    bool bytes(qint64 count, QByteArray* into = nullptr)
    {
        // Checked before reading or seeking: a damaged length cannot ask for a huge buffer, and
        // QFile can seek past the end without failing, which would hide a cut file.
        if (count < 0 || count > left())
            return false;
        if (into) {
            *into = m_file.read(count);
            if (into->size() != count)
                return false;
        } else if (!m_file.seek(m_position + count)) {
            return false;
        }
        m_position += count;
        return true;
    }

private:
    QFile& m_file;
    qint64 m_size;
    qint64 m_position = 0;
};

QString cut(int found, int expected)
{
    // Zero stands for "not known yet": the file ended within the header, before the weights could
    // be counted.
    if (expected == 0)
        return QStringLiteral("ファイルが途中で切れています");
    return QStringLiteral("ファイルが途中で切れています（重み %1 / %2 個）").arg(found).arg(expected);
}

QString damagedShape() { return QStringLiteral("モデルの形を表す値が壊れています"); }

// The names whisper.cpp's model list gives its sizes, by the encoder's depth.
QString sizeName(qint32 audioLayers)
{
    switch (audioLayers) {
    case 4: return QStringLiteral("tiny");
    case 6: return QStringLiteral("base");
    case 12: return QStringLiteral("small");
    case 24: return QStringLiteral("medium");
    case 32: return QStringLiteral("large");
    default: return QStringLiteral("%1 層").arg(audioLayers);
    }
}

QString ftypeName(qint32 ftype)
{
    switch (ftype) {
    case 0: return QStringLiteral("F32");
    case 1: return QStringLiteral("F16");
    case 2: return QStringLiteral("Q4_0");
    case 3: return QStringLiteral("Q4_1");
    case 7: return QStringLiteral("Q8_0");
    case 8: return QStringLiteral("Q5_0");
    case 9: return QStringLiteral("Q5_1");
    case 10: return QStringLiteral("Q2_K");
    case 11: return QStringLiteral("Q3_K");
    case 12: return QStringLiteral("Q4_K");
    case 13: return QStringLiteral("Q5_K");
    case 14: return QStringLiteral("Q6_K");
    case 24: return QStringLiteral("BF16");
    default: return QStringLiteral("ftype %1").arg(ftype);
    }
}

// The English-only models have one token fewer than the multilingual ones
// (51864 against 51865, and 51866 for large-v3).
constexpr qint32 kEnglishOnlyVocabulary = 51864;

} // namespace

std::optional<TypeLayout> typeLayout(int ggmlType)
{
    switch (ggmlType) {
    case 0: return TypeLayout{1, 4};      // F32
    case 1: return TypeLayout{1, 2};      // F16
    case 2: return TypeLayout{32, 18};    // Q4_0
    case 3: return TypeLayout{32, 20};    // Q4_1
    case 6: return TypeLayout{32, 22};    // Q5_0
    case 7: return TypeLayout{32, 24};    // Q5_1
    case 8: return TypeLayout{32, 34};    // Q8_0
    case 10: return TypeLayout{256, 84};  // Q2_K
    case 11: return TypeLayout{256, 110}; // Q3_K
    case 12: return TypeLayout{256, 144}; // Q4_K
    case 13: return TypeLayout{256, 176}; // Q5_K
    case 14: return TypeLayout{256, 210}; // Q6_K
    case 30: return TypeLayout{1, 2};     // BF16
    default: return std::nullopt;
    }
}

// The two numberings differ, so an ftype must pass through here before typeLayout: Q8_0 is ftype 7
// but type 8, and Q5_0 is ftype 8 but type 6. Each type given here has a layout there, which
// problem relies on.
std::optional<int> weightType(int ftype)
{
    switch (ftype) {
    case 0: return 0;   // all F32
    case 1: return 1;   // F16
    case 2: return 2;   // Q4_0
    case 3: return 3;   // Q4_1
    case 7: return 8;   // Q8_0
    case 8: return 6;   // Q5_0
    case 9: return 7;   // Q5_1
    case 10: return 10; // Q2_K
    case 11: return 11; // Q3_K
    case 12: return 12; // Q4_K
    case 13: return 13; // Q5_K
    case 14: return 14; // Q6_K
    case 24: return 30; // BF16
    default: return std::nullopt;
    }
}

// Reads only the magic and the eleven numbers, 48 bytes, so a file cut later on is still
// described.
std::optional<QString> shapeText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Reader in(file);
    qint32 magic = 0;
    if (!in.i32(magic) || quint32(magic) != kMagic)
        return std::nullopt;
    Shape s;
    for (qint32* field : {&s.vocab, &s.audioContext, &s.audioState, &s.audioHeads, &s.audioLayers, &s.textContext,
                          &s.textState, &s.textHeads, &s.textLayers, &s.mels, &s.ftype})
        if (!in.i32(*field))
            return std::nullopt;
    for (const qint32 value : {s.vocab, s.audioLayers, s.textLayers})
        if (value <= 0 || value > kLargestDimension)
            return std::nullopt;
    if (s.ftype < 0)
        return std::nullopt;
    const QString language =
        s.vocab <= kEnglishOnlyVocabulary ? QStringLiteral("英語専用") : QStringLiteral("多言語");
    // The remainder drops the quantization version: ftype 2008 becomes 8, shown as Q5_0.
    return sizeName(s.audioLayers) + QStringLiteral(" 相当・") + language + QStringLiteral("・")
        + ftypeName(s.ftype % kQuantizationVersionFactor);
}

// Returns the first fault met, in file order; each stage relies on values the earlier ones have
// checked.
std::optional<QString> problem(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    Reader in(file);

    qint32 magic = 0;
    if (!in.i32(magic) || quint32(magic) != kMagic)
        return QStringLiteral("whisper.cpp の ggml 形式のモデルではありません");

    Shape s;
    for (qint32* field : {&s.vocab, &s.audioContext, &s.audioState, &s.audioHeads, &s.audioLayers, &s.textContext,
                          &s.textState, &s.textHeads, &s.textLayers, &s.mels, &s.ftype})
        if (!in.i32(*field))
            return cut(0, 0);
    // Must come before the head checks below, where zero heads would divide by zero, and before
    // expectedWeights, whose loops and sizes use these values.
    for (const qint32 value : {s.vocab, s.audioContext, s.audioState, s.audioHeads, s.audioLayers, s.textContext,
                               s.textState, s.textHeads, s.textLayers, s.mels})
        if (value <= 0 || value > kLargestDimension)
            return damagedShape();
    // whisper.cpp computes with one width for both halves and whole heads.
    if (s.audioState != s.textState || s.audioState % s.audioHeads != 0 || s.textState % s.textHeads != 0)
        return damagedShape();
    // The sign is tested first because -1000 % 1000 is 0, which would pass as F32.
    const std::optional<int> wtype = s.ftype < 0 ? std::nullopt : weightType(s.ftype % kQuantizationVersionFactor);
    if (!wtype)
        return QStringLiteral("この量子化の形式（ftype %1）には対応していません").arg(s.ftype);

    const std::map<std::string, Expected> expected = expectedWeights(s, *wtype);
    const int total = int(expected.size());

    qint32 filterMels = 0;
    qint32 filterFft = 0;
    if (!in.i32(filterMels) || !in.i32(filterFft))
        return cut(0, total);
    if (filterMels != s.mels || filterFft <= 0 || filterFft > kLargestDimension)
        return damagedShape();
    // Widened to 64 bits before multiplying: 80 × 201 × 4 is just 64320 bytes, but two numbers at
    // the limit would overflow 32 bits.
    if (!in.bytes(qint64(filterMels) * filterFft * 4))
        return cut(0, total);

    qint32 words = 0;
    if (!in.i32(words))
        return cut(0, total);
    // The count may be below s.vocab, as whisper.cpp names the remaining tokens itself.
    if (words < 0 || words > kLargestDimension)
        return damagedShape();
    for (qint32 i = 0; i < words; ++i) {
        qint32 length = 0;
        if (!in.i32(length))
            return cut(0, total);
        // Four back from the position is where the length just read begins.
        if (length < 0)
            return QStringLiteral("語彙が壊れています（%1 バイト目）").arg(in.position() - 4);
        if (!in.bytes(length))
            return cut(0, total);
    }

    std::map<std::string, bool> seen;
    // Unknown and repeated names return below, so each pass adds exactly one expected weight and
    // the loop ends when all are in, in whatever order they are stored.
    while (int(seen.size()) < total) {
        if (in.left() == 0)
            return cut(int(seen.size()), total);
        qint32 dimensions = 0;
        qint32 nameLength = 0;
        qint32 type = 0;
        if (!in.i32(dimensions) || !in.i32(nameLength) || !in.i32(type))
            return cut(int(seen.size()), total);
        // The three numbers just read take 12 bytes, so the message points at the start of this
        // weight's header.
        if (dimensions < 0 || dimensions > 4 || nameLength <= 0 || nameLength > kLongestName)
            return QStringLiteral("重みの見出しが壊れています（%1 バイト目）").arg(in.position() - 12);
        // Dimensions the file leaves out stay 1, so a stored {384} compares equal to an expected
        // {384, 1, 1, 1}.
        Dims ne{1, 1, 1, 1};
        for (qint32 d = 0; d < dimensions; ++d) {
            qint32 n = 0;
            if (!in.i32(n))
                return cut(int(seen.size()), total);
            if (n <= 0 || n > kLargestDimension)
                return QStringLiteral("重みの見出しが壊れています（%1 バイト目）").arg(in.position() - 4);
            ne[size_t(d)] = n;
        }
        QByteArray rawName;
        if (!in.bytes(nameLength, &rawName))
            return cut(int(seen.size()), total);
        const std::string name = rawName.toStdString();
        const QString shownName = QString::fromUtf8(rawName);
        const auto wanted = expected.find(name);
        if (wanted == expected.end())
            return QStringLiteral("このモデルの形にない重み「%1」があります").arg(shownName);
        if (seen.count(name))
            return QStringLiteral("重み「%1」が二度あります").arg(shownName);
        if (ne != wanted->second.ne)
            return QStringLiteral("重み「%1」の形がモデルの形と合いません").arg(shownName);
        const std::optional<TypeLayout> stored = typeLayout(type);
        if (!stored)
            return QStringLiteral("重み「%1」の型（%2）には対応していません").arg(shownName).arg(type);
        const std::optional<qint64> bytes = bytesOf(ne, *stored);
        // Byte sizes are compared, not type numbers: F16 data fits where BF16 is expected, both
        // taking 2 bytes per element. An expected type whose rows do not divide into blocks gives
        // no size and is refused too.
        if (!bytes || bytes != bytesOf(ne, *typeLayout(wanted->second.type)))
            return QStringLiteral("重み「%1」の型（%2）がモデルの形式と合いません").arg(shownName).arg(type);
        if (!in.bytes(*bytes))
            return cut(int(seen.size()), total);
        // Marked only once its data has been skipped, so a weight cut in the middle is not counted
        // as found in the message.
        seen[name] = true;
    }
    if (in.left() > 0)
        return QStringLiteral("ファイルの終わりに余分なデータ（%1）があります").arg(formatModelBytes(in.left()));
    return std::nullopt;
}

} // namespace veskaro::WhisperModelFile
