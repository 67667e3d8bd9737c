// SPDX-License-Identifier: MIT
// A model file is whole only when every weight its shape announces is there
// at its size and nothing follows: a generated model, cut, padded and
// damaged in each part of its layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <QFile>
#include <QTemporaryDir>

#include "core/recognition/models/whisper_model_file.h"
#include "support/temp_dir.h"
#include "support/whisper_test_model.h"

namespace veskaro {
namespace {

// Where one weight's record lies in the file, found by walking the layout.
struct Record {
    // Offset of the record's first field, the number of dimensions. The name's length follows 4
    // bytes later.
    qsizetype start = 0;
    // One past the last data byte, which is also where the next record starts.
    qsizetype end = 0;
    qsizetype typeAt = 0;
    qsizetype firstDimensionAt = 0;
    qsizetype nameAt = 0;
    // The walk takes 0 as 4 bytes per element and any other value as 2, which suits only the two
    // kinds the generator writes.
    qint32 type = 0;
};

// Copies the bytes because word and weight names of varying length leave later fields at unaligned
// offsets. There is no bounds check: the caller must know that 4 bytes exist at `at`.
qint32 i32At(const QByteArray& bytes, qsizetype at)
{
    qint32 v = 0;
    std::memcpy(&v, bytes.constData() + at, 4);
    return v;
}

// The non-const `data` detaches a shared array first, so editing a copy leaves the model it came
// from unchanged.
void setI32(QByteArray& bytes, qsizetype at, qint32 value) { std::memcpy(bytes.data() + at, &value, 4); }

// The file as written by the generator: 16-bit weights, 32-bit vectors.
std::vector<Record> records(const QByteArray& bytes)
{
    // Skips the 4-byte magic and the eleven 4-byte values of the shape, 48 bytes in all.
    qsizetype at = 4 * 12;
    const qint32 mels = i32At(bytes, at);
    const qint32 fft = i32At(bytes, at + 4);
    // Passes the two counts and the filter table of 4-byte values. The cast comes before the
    // multiplication so that the product is formed in the wider type.
    at += 8 + qsizetype(mels) * fft * 4;
    const qint32 words = i32At(bytes, at);
    at += 4;
    // Each word is a 4-byte length followed by that many bytes, so its size is known only once its
    // length is read.
    for (qint32 i = 0; i < words; ++i)
        at += 4 + i32At(bytes, at);
    std::vector<Record> out;
    // Nothing in the file gives the number of weights here; the walk runs to the last byte. It
    // trusts every length it reads and is therefore meant for the undamaged model only.
    while (at < bytes.size()) {
        Record r{.start = at};
        const qint32 dimensions = i32At(bytes, at);
        const qint32 nameLength = i32At(bytes, at + 4);
        r.typeAt = at + 8;
        r.type = i32At(bytes, r.typeAt);
        r.firstDimensionAt = at + 12;
        qint64 elements = 1;
        for (qint32 d = 0; d < dimensions; ++d)
            elements *= i32At(bytes, at + 12 + 4 * d);
        // The name follows the dimensions, so its offset depends on their number: 20 bytes into
        // the record for two of them.
        r.nameAt = at + 12 + 4 * dimensions;
        // Two dimensions of 3 and 4 with 16-bit values and a 10-byte name give 20 + 10 + 12 × 2 =
        // 54 bytes for the record.
        r.end = r.nameAt + nameLength + elements * (r.type == 0 ? 4 : 2);
        at = r.end;
        out.push_back(r);
    }
    return out;
}

class WhisperModelFileTest : public testing::TempDirTest {
protected:
    // Generates the model once for the whole suite and keeps it in memory, since the scratch
    // directory is deleted when this function returns.
    static void SetUpTestSuite()
    {
        QTemporaryDir scratch;
        const QString path = scratch.filePath(QStringLiteral("model.bin"));
        // The generator returns an empty string on success and otherwise a message, which the
        // failed assertion prints.
        ASSERT_EQ(testing::writeWhisperTestModel(path, testing::WhisperShape::layoutOnly()), QString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        s_model = new QByteArray(file.readAll());
    }
    static void TearDownTestSuite()
    {
        // The suite owns the bytes through a raw pointer, so they are released here after the last
        // test.
        delete s_model;
        s_model = nullptr;
    }

    // The checker takes a path, so each candidate goes to disk first. The name is reused and the
    // file truncated, so no bytes of a longer candidate stay behind a shorter one.
    std::optional<QString> problemOf(const QByteArray& bytes)
    {
        const QString file = path(QStringLiteral("candidate.bin"));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        // Writes out what is still buffered; without it the checker could open a file that is
        // shorter than `bytes`.
        out.close();
        return WhisperModelFile::problem(file);
    }

    static inline QByteArray* s_model = nullptr;
};

TEST_F(WhisperModelFileTest, AcceptsOnlyAWholeModel)
{
    const QByteArray model = *s_model;
    const std::vector<Record> weights = records(model);
    // The rows below use weights 0, 1, 5, 7 and the last one, which have to exist and be different
    // records.
    ASSERT_GT(weights.size(), 20u);
    ASSERT_EQ(weights.back().end, model.size()) << "the walk covers the file";
    const int total = int(weights.size());
    const Record& first = weights.front();
    // The first weight stored in 32 bits.
    const auto f32 = std::find_if(weights.begin(), weights.end(), [](const Record& r) { return r.type == 0; });
    // Two rows edit this weight's type through the iterator, which must not be the end.
    ASSERT_NE(f32, weights.end());

    // Hands each change its own copy, so the damage of one row never reaches another.
    auto edited = [&model](auto change) {
        QByteArray bytes = model;
        change(bytes);
        return bytes;
    };
    struct Row {
        const char* name;
        QByteArray bytes;
        QString expected = {}; // a part of the reason; empty: accepted
    };
    // Header values sit at 4 times their index, with the magic at 0: 3 is the width, 4 the heads,
    // 5 a layer count and 11 the weight type. In 1001 the thousands carry the quantization version
    // and the rest is type 1. A cut weight is not counted, so one byte short reports one fewer
    // than the total. Surplus is rounded up, so a single byte reads as 1 KB. The repeated weight
    // replaces the last one: the number of records still matches, and only the names reveal it.
    const std::vector<Row> rows = {
        // --- Whole ---
        {.name = "as written", .bytes = model},
        {.name = "weights in another order",
         .bytes = model.left(first.start) + model.mid(weights[1].start, weights[1].end - weights[1].start) +
                  model.mid(first.start, first.end - first.start) + model.mid(weights[1].end)},
        {.name = "a shape with the quantization version",
         .bytes = edited([](QByteArray& b) { setI32(b, 4 * 11, 1001); })},

        // --- Cut short ---
        {.name = "the first 300 KB", .bytes = model.left(300 * 1024),
         .expected = QStringLiteral("ファイルが途中で切れています（重み 0 / %1 個）").arg(total)},
        {.name = "ends before its first weight (whisper.cpp's empty model)", .bytes = model.left(first.start),
         .expected = QStringLiteral("ファイルが途中で切れています（重み 0 / %1 個）").arg(total)},
        {.name = "one byte short", .bytes = model.left(model.size() - 1),
         .expected = QStringLiteral("ファイルが途中で切れています（重み %1 / %2 個）").arg(total - 1).arg(total)},
        {.name = "in the middle of a weight's header", .bytes = model.left(weights[5].start + 6),
         .expected = QStringLiteral("ファイルが途中で切れています（重み 5 / %1 個）").arg(total)},
        {.name = "a weight left out",
         .bytes = model.left(weights[7].start) + model.mid(weights[7].end),
         .expected = QStringLiteral("ファイルが途中で切れています（重み %1 / %2 個）").arg(total - 1).arg(total)},
        {.name = "inside the shape", .bytes = model.left(20), .expected = QStringLiteral("ファイルが途中で切れています")},

        // --- Padded ---
        {.name = "1 KB appended", .bytes = model + QByteArray(1024, '\0'),
         .expected = QStringLiteral("ファイルの終わりに余分なデータ（1 KB）があります")},
        {.name = "one byte appended", .bytes = model + QByteArray(1, 'x'),
         .expected = QStringLiteral("ファイルの終わりに余分なデータ（1 KB）があります")},
        {.name = "a copy of itself appended", .bytes = model + model,
         .expected = QStringLiteral("ファイルの終わりに余分なデータ")},

        // --- Broken headers ---
        {.name = "not a ggml file", .bytes = edited([](QByteArray& b) { b[0] = 'x'; }),
         .expected = QStringLiteral("whisper.cpp の ggml 形式のモデルではありません")},
        {.name = "an empty file", .bytes = QByteArray(),
         .expected = QStringLiteral("whisper.cpp の ggml 形式のモデルではありません")},
        {.name = "a width of 0", .bytes = edited([](QByteArray& b) { setI32(b, 4 * 3, 0); }),
         .expected = QStringLiteral("モデルの形を表す値が壊れています")},
        {.name = "heads that do not divide the width", .bytes = edited([](QByteArray& b) { setI32(b, 4 * 4, 3); }),
         .expected = QStringLiteral("モデルの形を表す値が壊れています")},
        {.name = "a layer count beyond reason", .bytes = edited([](QByteArray& b) { setI32(b, 4 * 5, 1 << 30); }),
         .expected = QStringLiteral("モデルの形を表す値が壊れています")},
        {.name = "a type of weights whisper.cpp aborts on", .bytes = edited([](QByteArray& b) { setI32(b, 4 * 11, 4); }),
         .expected = QStringLiteral("この量子化の形式（ftype 4）には対応していません")},
        {.name = "a negative type of weights", .bytes = edited([](QByteArray& b) { setI32(b, 4 * 11, -1); }),
         .expected = QStringLiteral("この量子化の形式（ftype -1）には対応していません")},
        {.name = "mel filters for another number of mels", .bytes = edited([](QByteArray& b) { setI32(b, 4 * 12, 79); }),
         .expected = QStringLiteral("モデルの形を表す値が壊れています")},
        {.name = "a vocabulary word of negative length",
         .bytes = edited([&](QByteArray& b) {
             // The filter table starts at 4 × 14, after its two counts, and the word count takes 4
             // bytes behind it. The first word's length therefore lies at 4 × 15 plus the size of
             // the table.
             setI32(b, 4 * 15 + qsizetype(i32At(b, 4 * 12)) * i32At(b, 4 * 13) * 4, -5); // the first word's length
         }),
         .expected = QStringLiteral("語彙が壊れています")},

        // --- Broken weights ---
        {.name = "a weight of an unknown name", .bytes = edited([&](QByteArray& b) { b[first.nameAt] = 'X'; }),
         .expected = QStringLiteral("このモデルの形にない重み「Xncoder")},
        {.name = "a weight twice",
         .bytes = model.left(weights.back().start) + model.mid(first.start, first.end - first.start),
         .expected = QStringLiteral("が二度あります")},
        {.name = "a weight of another shape",
         .bytes = edited([&](QByteArray& b) { setI32(b, first.firstDimensionAt, i32At(b, first.firstDimensionAt) * 2); }),
         .expected = QStringLiteral("の形がモデルの形と合いません")},
        {.name = "16-bit values where 32-bit ones belong",
         .bytes = edited([&](QByteArray& b) { setI32(b, f32->typeAt, 1); }),
         .expected = QStringLiteral("の型（1）がモデルの形式と合いません")},
        {.name = "a weight type ggml does not have",
         .bytes = edited([&](QByteArray& b) { setI32(b, f32->typeAt, 99); }),
         .expected = QStringLiteral("の型（99）には対応していません")},
        {.name = "five dimensions", .bytes = edited([&](QByteArray& b) { setI32(b, first.start, 5); }),
         .expected = QStringLiteral("重みの見出しが壊れています")},
        {.name = "a name of no length", .bytes = edited([&](QByteArray& b) { setI32(b, first.start + 4, 0); }),
         .expected = QStringLiteral("重みの見出しが壊れています")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<QString> problem = problemOf(row.bytes);
        // For an accepted file the checker must return no value at all; an empty message would not
        // do.
        if (row.expected.isEmpty()) {
            EXPECT_EQ(problem, std::nullopt) << problem.value_or(QString()).toStdString();
            continue;
        }
        // Ends the test at the first damaged file that is accepted, as there is no message to look
        // into. The trace names the row.
        ASSERT_TRUE(problem.has_value());
        EXPECT_TRUE(problem->contains(row.expected)) << problem->toStdString();
    }
}

// What a file is comes from its header, not its name: a tiny model named
// ggml-small.bin reads as tiny.
TEST_F(WhisperModelFileTest, TheShapeIsReadFromTheHeader)
{
    // Builds the 48 header bytes and nothing after them, which shows that the shape is read
    // without any weights. One depth fills both layer counts. The widths stay at 384 in every row,
    // so the size name has to follow from the depth: 4 gives tiny, 12 small and 32 large.
    auto header = [](qint32 vocab, qint32 audioLayers, qint32 ftype) {
        // The magic number is stored with its low byte first, so "ggml" appears reversed in the
        // file.
        QByteArray bytes("lmgg", 4);
        for (const qint32 v : {vocab, 1500, 384, 6, audioLayers, 448, 384, 6, audioLayers, 80, ftype})
            bytes.append(reinterpret_cast<const char*>(&v), 4);
        return bytes;
    };
    struct Row {
        const char* name;
        QByteArray bytes;
        std::optional<QString> expected;
    };
    // The vocabulary decides the language: 51864 is English only, while 51865 and 51866 are
    // multilingual. 2009 splits into version 2 and type 9, shown as Q5_1. A depth of 7 matches no
    // size name and is shown as a plain number of layers, but -4 yields no text at all.
    const Row rows[] = {
        {"tiny, multilingual, 16-bit", header(51865, 4, 1), QStringLiteral("tiny 相当・多言語・F16")},
        {"small, English only, Q5_1 with its quantization version", header(51864, 12, 2009),
         QStringLiteral("small 相当・英語専用・Q5_1")},
        {"large-v3's vocabulary", header(51866, 32, 8), QStringLiteral("large 相当・多言語・Q5_0")},
        {"a depth no published model has", header(51865, 7, 0), QStringLiteral("7 層 相当・多言語・F32")},
        // No header to read: nothing is claimed.
        {"not a ggml file", QByteArray("GGUF") + header(51865, 4, 1).mid(4), std::nullopt},
        {"cut inside the header", header(51865, 4, 1).left(20), std::nullopt},
        {"a damaged depth", header(51865, -4, 1), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row is written under the same name, so the differing answers can only come from
        // the bytes.
        writeFile(QStringLiteral("ggml-small.bin"), row.bytes);
        EXPECT_EQ(WhisperModelFile::shapeText(path(QStringLiteral("ggml-small.bin"))), row.expected);
    }
}

TEST_F(WhisperModelFileTest, AFileThatCannotBeReadSaysWhy)
{
    // No test here writes this name, so opening the file fails before any of the layout is read.
    const std::optional<QString> problem = WhisperModelFile::problem(path(QStringLiteral("nowhere.bin")));
    ASSERT_TRUE(problem.has_value());
    // Only the presence of a reason is required; its wording is left open.
    EXPECT_FALSE(problem->isEmpty());
}

} // namespace
} // namespace veskaro
