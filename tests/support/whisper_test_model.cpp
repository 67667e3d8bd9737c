// SPDX-License-Identifier: MIT
#include "support/whisper_test_model.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QFloat16>
#include <QSaveFile>

namespace veskaro::testing {

namespace {

// Generates a model file in one pass: it takes the filters and the vocabulary from an existing
// model, then writes header, filters, vocabulary and tensors in the fixed order of the format. The
// random weights come from one seeded Noise stream, so the order of the tensors also decides their
// values, and the same seed and shape give the same weights. The token embedding has to be written
// before the decoder's final norm, because its fill step sets wordRow, from which the norm's bias
// is made. The output goes through a QSaveFile, so the target path changes only on commit.
constexpr qint32 kF32 = 0;
constexpr qint32 kF16 = 1;

// Puts values out as they lie in memory, so the numbers in the file take the byte order of the
// machine that runs the test.
class Writer {
public:
    explicit Writer(QIODevice& out) : m_out(out) {}
    void i32(qint32 v) { m_out.write(reinterpret_cast<const char*>(&v), 4); }
    void bytes(const QByteArray& b) { m_out.write(b); }
    void f32s(const std::vector<float>& values)
    {
        m_out.write(reinterpret_cast<const char*>(values.data()), qint64(values.size() * sizeof(float)));
    }
    void f16s(const std::vector<float>& values)
    {
        // The range constructor converts element by element, rounding each float to the nearest
        // 16-bit one.
        std::vector<qfloat16> halves(values.begin(), values.end());
        m_out.write(reinterpret_cast<const char*>(halves.data()), qint64(halves.size() * sizeof(qfloat16)));
    }

private:
    QIODevice& m_out;
};

// Cheap, seeded noise: generating a model of the small shape must not take
// longer than loading it.
class Noise {
public:
    // The seed reaches only the low 32 bits, so the constant's upper half keeps the state from
    // being zero. A zero state would stay zero under the shifts below and give the same number for
    // ever.
    explicit Noise(unsigned seed) : m_state(0x9E3779B97F4A7C15ull ^ seed) {}
    float next(float scale)
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        // The top 24 bits fit a float exactly. Divided by 2^24 they lie in [0, 1), which is then
        // stretched to [-scale, scale): a value of 2^23 gives 0.5 and so 0.
        return scale * (float(m_state >> 40) / float(1 << 24) * 2.0f - 1.0f);
    }

private:
    unsigned long long m_state;
};

struct Source {
    qint32 filterMels = 0;
    qint32 filterFft = 0;
    std::vector<float> filters;
    qint32 vocabularySize = 0;
    QByteArray vocabulary; // the entries as the file holds them
    // The index of the test word in the vocabulary; -1 until it is found.
    int wordToken = -1;
};

bool readSource(Source& source, QString& error)
{
    QFile file(whisperVocabularySource());
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read ") + file.fileName();
        return false;
    }
    const QByteArray all = file.readAll();
    // Twelve 32-bit values, 48 bytes: the magic, ten shape numbers and the weight type, as
    // writeWhisperTestModel puts them out.
    qsizetype at = 4 * 12; // magic and shape
    auto i32 = [&]() {
        qint32 v = 0;
        if (at + 4 <= all.size())
            std::memcpy(&v, all.constData() + at, 4);
        // The position moves on even when nothing was left to read and the value is 0.
        at += 4;
        return v;
    };
    source.filterMels = i32();
    source.filterFft = i32();
    const qsizetype count = qsizetype(source.filterMels) * source.filterFft;
    source.filters.resize(size_t(count));
    std::memcpy(source.filters.data(), all.constData() + at, size_t(count) * 4);
    at += count * 4;
    source.vocabularySize = i32();
    const qsizetype vocabularyStart = at;
    const QByteArray word = whisperTestWord().toUtf8();
    for (int i = 0; i < source.vocabularySize && at < all.size(); ++i) {
        const qint32 length = i32();
        // The token's number is its place in the list, and the first match wins if the word occurs
        // twice.
        if (all.mid(at, length) == word && source.wordToken < 0)
            source.wordToken = i;
        at += length;
    }
    // Kept with its length fields, so it can be copied into the new file unchanged.
    source.vocabulary = all.mid(vocabularyStart, at - vocabularyStart);
    if (source.wordToken < 0) {
        error = QStringLiteral("the test word is not in the vocabulary");
        return false;
    }
    return true;
}

} // namespace

QString whisperTestWord()
{
    return QStringLiteral("こんにちは");
}

QString whisperVocabularySource()
{
    return QStringLiteral(VESKARO_WHISPER_SOURCE_DIR "/models/for-tests-ggml-tiny.bin");
}

QString writeWhisperTestModel(const QString& path, const WhisperShape& shape, unsigned seed)
{
    Source source;
    QString error;
    if (!readSource(source, error))
        return error;

    // Nothing appears at the path before commit; any earlier return leaves a file that was already
    // there as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write ") + path;
    Writer out(file);
    Noise noise(seed);

    out.i32(qint32(0x67676d6c));
    // The order is part of the format: the values carry no names, so a reader tells them apart by
    // position alone.
    for (const int v : {shape.vocab, shape.audioContext, shape.audioState, shape.audioHeads, shape.audioLayers,
                        shape.textContext, shape.textState, shape.textHeads, shape.textLayers, shape.mels})
        out.i32(v);
    out.i32(kF16);

    // The filters of 80 mels serve a 128-mel shape too: their values do not
    // change the work.
    out.i32(shape.mels);
    out.i32(source.filterFft);
    std::vector<float> filters(size_t(shape.mels) * size_t(source.filterFft));
    // Wraps round when the shape has more mels than the source: with 80 in the source and 128
    // wanted, row 80 repeats row 0 and row 127 repeats row 47.
    for (size_t i = 0; i < filters.size(); ++i)
        filters[i] = source.filters[i % source.filters.size()];
    out.f32s(filters);
    out.i32(source.vocabularySize);
    out.bytes(source.vocabulary);

    // Writes one tensor: dimension count, name length, type, the dimensions, the name, then the
    // data. The first dimension varies fastest, so {t, vocab} means one row of t values for each
    // token. The fill step works on floats whatever the type; 16-bit tensors are converted only on
    // writing.
    auto tensor = [&](const QByteArray& name, std::vector<int> ne, qint32 type, auto fill) {
        out.i32(qint32(ne.size()));
        out.i32(qint32(name.size()));
        out.i32(type);
        size_t count = 1;
        for (int n : ne) {
            out.i32(n);
            count *= size_t(n);
        }
        out.bytes(name);
        std::vector<float> values(count);
        fill(values);
        if (type == kF16)
            out.f16s(values);
        else
            out.f32s(values);
    };
    // Noise is captured by reference, so each tensor continues the one stream; a copy would start
    // each of them with the same numbers.
    auto random = [&noise](float scale) {
        return [&noise, scale](std::vector<float>& v) {
            for (float& x : v)
                x = noise.next(scale);
        };
    };
    auto constant = [](float c) {
        return [c](std::vector<float>& v) { std::fill(v.begin(), v.end(), c); };
    };
    const auto weight = random(0.05f);
    const int a = shape.audioState;
    const int t = shape.textState;

    tensor("encoder.positional_embedding", {a, shape.audioContext}, kF32, weight);
    tensor("encoder.conv1.weight", {3, shape.mels, a}, kF16, weight);
    tensor("encoder.conv1.bias", {1, a}, kF32, weight);
    tensor("encoder.conv2.weight", {3, a, a}, kF16, weight);
    tensor("encoder.conv2.bias", {1, a}, kF32, weight);
    // Scale 1 and offset 0 pass the normalised values on unchanged. The norms inside the blocks
    // are set the same way.
    tensor("encoder.ln_post.weight", {a}, kF32, constant(1));
    tensor("encoder.ln_post.bias", {a}, kF32, constant(0));
    // One transformer layer of width n, with a middle layer four times as wide (256 for n = 64).
    // Decoder layers pass cross as true and get a second attention, the one over the encoder's
    // output.
    auto block = [&](const QByteArray& prefix, int n, bool cross) {
        auto attention = [&](const QByteArray& p) {
            tensor(p + "attn_ln.weight", {n}, kF32, constant(1));
            tensor(p + "attn_ln.bias", {n}, kF32, constant(0));
            tensor(p + "attn.query.weight", {n, n}, kF16, weight);
            tensor(p + "attn.query.bias", {n}, kF32, weight);
            // The key projection has no bias, unlike query, value and output.
            tensor(p + "attn.key.weight", {n, n}, kF16, weight);
            tensor(p + "attn.value.weight", {n, n}, kF16, weight);
            tensor(p + "attn.value.bias", {n}, kF32, weight);
            tensor(p + "attn.out.weight", {n, n}, kF16, weight);
            tensor(p + "attn.out.bias", {n}, kF32, weight);
        };
        attention(prefix);
        if (cross)
            attention(prefix + "cross_");
        tensor(prefix + "mlp_ln.weight", {n}, kF32, constant(1));
        tensor(prefix + "mlp_ln.bias", {n}, kF32, constant(0));
        tensor(prefix + "mlp.0.weight", {n, 4 * n}, kF16, weight);
        tensor(prefix + "mlp.0.bias", {4 * n}, kF32, weight);
        tensor(prefix + "mlp.2.weight", {4 * n, n}, kF16, weight);
        tensor(prefix + "mlp.2.bias", {n}, kF32, weight);
    };
    for (int i = 0; i < shape.audioLayers; ++i)
        block("encoder.blocks." + QByteArray::number(i) + ".", a, false);

    // The token embedding with the word's row made long; the final norm
    // ignores its input (weight 0) and puts out that row's direction, so the
    // word wins every step by a wide margin.
    std::vector<float> wordRow(static_cast<size_t>(t));
    tensor("decoder.token_embedding.weight", {t, shape.vocab}, kF16, [&](std::vector<float>& v) {
        for (float& x : v)
            x = noise.next(0.05f);
        // A shape with too few tokens has no row for the word. wordRow then stays all zero, and so
        // does the bias made from it.
        if (source.wordToken >= shape.vocab)
            return;
        for (int i = 0; i < t; ++i) {
            float& x = v[size_t(source.wordToken) * size_t(t) + size_t(i)];
            // Both values are exact in 16 bits, and ten times as large as the biggest noise value.
            x = (i % 2 ? 0.5f : -0.5f);
            wordRow[size_t(i)] = x;
        }
    });
    tensor("decoder.positional_embedding", {t, shape.textContext}, kF32, weight);
    tensor("decoder.ln.weight", {t}, kF32, constant(0));
    tensor("decoder.ln.bias", {t}, kF32, [&](std::vector<float>& v) {
        // The bias is 2 or -2 with the sign of the word's row. For t = 64 the word scores 64 * 0.5
        // * 2 = 64, while a row of noise reaches at most 64 * 0.05 * 2 = 6.4.
        for (int i = 0; i < t; ++i)
            v[size_t(i)] = wordRow[size_t(i)] * 4.0f;
    });
    for (int i = 0; i < shape.textLayers; ++i)
        block("decoder.blocks." + QByteArray::number(i) + ".", t, true);

    // QSaveFile remembers a failed write, so this one check also covers the writes above.
    if (!file.commit())
        return QStringLiteral("cannot write ") + path;
    return {};
}

} // namespace veskaro::testing
