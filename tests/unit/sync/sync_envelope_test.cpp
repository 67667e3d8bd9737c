// SPDX-License-Identifier: MIT
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/kit/json.h"
#include "core/sync/raw_deflate.h"
#include "core/sync/sync_envelope.h"

using namespace veskaro;
using Kind = SyncEnvelopeError::Kind;

namespace {

// Exercises the stored form of a synced value: JSON text with a time, a device and a payload
// string, packed as raw DEFLATE. Tests either write through make() and read back through decode(),
// or compress handwritten text so that malformed members can reach the reader. The reader's clock
// is passed in as a fixed number, which makes the time limits exact. Further tests feed damaged,
// cut and oversized streams and check which cause is reported.
const QString kDevice = QStringLiteral("0D6B3F2A-1C4E-8A5B-9F00-123456789ABC");
constexpr double kNow = 1'765'000'000; // 2025-12

// Uses EXPECT because ASSERT needs a void function; a failed compression is reported and the
// caller goes on with empty bytes.
QByteArray compressed(const QByteArray& text)
{
    auto bytes = RawDeflate::compress(text);
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(QByteArray());
}

// An envelope text padded through its payload to exactly `size` bytes.
QByteArray envelopeTextOfSize(qsizetype size)
{
    // The filler letter needs no JSON escape, so each one adds exactly one byte to the text. The
    // requested size must be at least head plus tail, or the filler length turns negative.
    const QByteArray head = R"({"updatedAt":0,"deviceID":"D","payload":")";
    const QByteArray tail = R"("})";
    return head + QByteArray(size - head.size() - tail.size(), 'a') + tail;
}

} // namespace

TEST(SyncEnvelopeTest, RoundTripKeepsTimeDeviceAndPayloadBytes)
{
    // Non-ASCII, quotes and "/" must survive the payload's trip as a JSON string.
    const QByteArray payload = QStringLiteral(R"([{"content":"東京/大阪 \"引用\"","trigger":"住所"}])").toUtf8();
    // A quarter second is exact in a double, so the time can be compared with plain equality
    // below. It lies 0.75 s before kNow.
    const auto stored = SyncEnvelope::make(payload, 1'764'999'999.25, kDevice);
    ASSERT_TRUE(stored);
    const auto decoded = SyncEnvelope::decode(*stored, kNow);
    // The streamed part is evaluated only when the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(decoded) << decoded.error().logDescription().toStdString();
    EXPECT_EQ(decoded->payloadJSON, payload);
    EXPECT_EQ(decoded->deviceID, kDevice);
    EXPECT_EQ(decoded->updatedAt, 1'764'999'999.25);
}

TEST(SyncEnvelopeTest, EnvelopeIsRawDeflateOfCompactJsonWithEscapedSlash)
{
    const auto stored = SyncEnvelope::make("[\"a/b\"]", 5, kDevice);
    ASSERT_TRUE(stored);
    // Raw DEFLATE: no zlib header (0x78 …) in front.
    EXPECT_NE(quint8(stored->at(0)), 0x78);
    const auto text = RawDeflate::inflate(*stored, 1 << 20);
    ASSERT_TRUE(text);
    // Pins the written bytes: member order, no spaces, a whole number without a fraction, and the
    // payload's quotes and slash escaped.
    EXPECT_EQ(*text, QByteArray(R"({"updatedAt":5,"deviceID":")") + kDevice.toLatin1() +
                         R"(","payload":"[\"a\/b\"]"})");
}

TEST(SyncEnvelopeTest, ReadersAcceptEitherSlashFormAndAnyMemberOrder)
{
    const QByteArray text = R"({"payload":"[\"a/b\"]","deviceID":"X","updatedAt":1})";
    const auto decoded = SyncEnvelope::decode(compressed(text), kNow);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->payloadJSON, QByteArray(R"(["a/b"])"));
}

// The hashes of values a writer had taken in: kept in order, the newest
// kMaxIncludes of them; written only when there are any, so an envelope
// without them has the plain three-member layout; a malformed list reads
// as empty instead of refusing the whole value.
TEST(SyncEnvelopeTest, IncludedHashesRideAlongAndAMalformedListIsIgnored)
{
    // Builds a 64-digit lower-case hex string padded with zeros; hash(7) is 63 zeros and a 7.
    const auto hash = [](int i) { return QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0')); };
    QStringList many;
    // Five more than are kept, so hashes 0 to 4 must go and the rest stay in order.
    for (int i = 0; i < SyncEnvelope::kMaxIncludes + 5; ++i)
        many << hash(i);
    const auto stored = SyncEnvelope::make("[]", 5, kDevice, many);
    ASSERT_TRUE(stored);
    const auto decoded = SyncEnvelope::decode(*stored, kNow);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->includes, many.mid(5));

    const QByteArray hashText = hash(7).toLatin1();
    // The member text is pasted in after the payload and therefore brings its own leading comma;
    // an empty one adds nothing.
    struct Case {
        const char* name;
        QByteArray member;
        QStringList expected;
    };
    // The last row also holds the same valid hash twice, and one copy is expected back.
    const Case cases[] = {
        {"absent", "", {}},
        {"not a list", R"(,"includes":"x")", {}},
        {"entries that are not hashes are dropped",
         R"(,"includes":[1,"ABC","zz",")" + hashText + R"(",")" + hashText + R"("])", {hash(7)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = SyncEnvelope::decode(
            compressed(R"({"updatedAt":1,"deviceID":"X","payload":"[]")" + c.member + "}"), kNow);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->includes, c.expected);
    }
}

TEST(SyncEnvelopeTest, TimestampsAreCheckedAgainstTheReadersClock)
{
    // The time is given as JSON text, so a row can carry a value of the wrong type or one too
    // large for a double.
    struct Row {
        const char* name;
        QByteArray updatedAt;
        std::optional<Kind> expected; // nullopt: accepted
    };
    // The limit itself is accepted and one second more is refused. A string in place of the number
    // fails as a wrong shape, not as a bad time.
    const double limit = kNow + SyncEnvelope::kMaxFutureSkewSeconds;
    const Row rows[] = {
        // Accepted
        {.name = "zero", .updatedAt = "0", .expected = std::nullopt},
        {.name = "long ago", .updatedAt = "1000", .expected = std::nullopt},
        {.name = "exactly a year ahead (writer's clock skewed)", .updatedAt = json::writeCanonical(limit),
         .expected = std::nullopt},
        // Refused
        {.name = "a second past a year ahead", .updatedAt = json::writeCanonical(limit + 1),
         .expected = Kind::FutureTimestamp},
        {.name = "negative", .updatedAt = "-1", .expected = Kind::InvalidTimestamp},
        {.name = "overflows to infinity", .updatedAt = "1e400", .expected = Kind::InvalidTimestamp},
        {.name = "a string", .updatedAt = "\"1\"", .expected = Kind::NotAnEnvelope},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray text = R"({"updatedAt":)" + row.updatedAt + R"(,"deviceID":"X","payload":"[]"})";
        const auto decoded = SyncEnvelope::decode(compressed(text), kNow);
        if (!row.expected) {
            EXPECT_TRUE(decoded) << decoded.error().logDescription().toStdString();
        } else {
            ASSERT_FALSE(decoded);
            // 1e400 may fail as JSON already; either way it is refused.
            if (std::string(row.name) != "overflows to infinity") {
                // The overflow row skips this check, since its cause depends on which step refuses
                // it first.
                EXPECT_EQ(decoded.error().kind, *row.expected);
            }
        }
    }
}

TEST(SyncEnvelopeTest, DamagedOrForeignValuesAreRefusedWithACause)
{
    const QByteArray good = compressed(R"({"updatedAt":1,"deviceID":"X","payload":"[]"})");
    struct Row {
        const char* name;
        QByteArray stored;
        Kind expected;
    };
    // 0xff opens a block of the reserved type 3, which no inflater accepts. For the wrapped row,
    // mid(4) removes the length qCompress puts in front and leaves the zlib header, which makes no
    // valid raw block. The newer-format row is otherwise well formed, so its version alone must
    // cause the refusal.
    const Row rows[] = {
        {.name = "empty", .stored = {}, .expected = Kind::Empty},
        {.name = "not deflate", .stored = QByteArray("\xff\xff\xff\xff garbage", 12), .expected = Kind::Corrupt},
        {.name = "zlib-wrapped instead of raw", .stored = qCompress(QByteArray("{}")).mid(4),
         .expected = Kind::Corrupt},
        {.name = "cut short", .stored = good.left(good.size() / 2), .expected = Kind::Truncated},
        {.name = "not JSON", .stored = compressed("not json"), .expected = Kind::NotAnEnvelope},
        {.name = "an array", .stored = compressed("[]"), .expected = Kind::NotAnEnvelope},
        {.name = "missing payload", .stored = compressed(R"({"updatedAt":1,"deviceID":"X"})"),
         .expected = Kind::NotAnEnvelope},
        {.name = "payload not a string", .stored = compressed(R"({"updatedAt":1,"deviceID":"X","payload":[]})"),
         .expected = Kind::NotAnEnvelope},
        {.name = "a newer format",
         .stored = compressed(R"({"version":2,"updatedAt":1,"deviceID":"X","payload":"[]"})"),
         .expected = Kind::NewerFormat},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto decoded = SyncEnvelope::decode(row.stored, kNow);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().kind, row.expected);
        // Each cause in the table must also have text to show.
        EXPECT_FALSE(decoded.error().description().isEmpty());
    }
}

TEST(SyncEnvelopeTest, StreamCutShortIsRefusedEvenWhenWhatCameOutIsValidJson)
{
    // Two deflate blocks: the first (flushed, not final) holds a whole
    // envelope; the final block is missing.
    const QByteArray text = R"({"updatedAt":1,"deviceID":"X","payload":"[]"})";
    z_stream s{};
    // Negative window bits select raw DEFLATE with no zlib header or checksum, the form decode()
    // expects.
    ASSERT_EQ(deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray out(1024, '\0');
    // The zlib pointer type is not const here, but deflate() only reads its input.
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    s.avail_in = uInt(text.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    // A sync flush puts out all input so far on a byte boundary without marking a final block. A
    // reader can thus recover the whole JSON, and only the missing end shows that the stream was
    // cut.
    ASSERT_EQ(deflate(&s, Z_SYNC_FLUSH), Z_OK);
    // Trims the buffer to what was written; the zero bytes left over would otherwise be read as
    // more stream.
    out.resize(qsizetype(s.total_out));
    deflateEnd(&s);

    const auto decoded = SyncEnvelope::decode(out, kNow);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind, Kind::Truncated);
}

TEST(SyncEnvelopeTest, InflatedSizeLimitStopsZipBombs)
{
    // Text of exactly the limit is accepted and one byte more is refused, so the bound is
    // inclusive.
    const qsizetype limit = SyncEnvelope::kMaxInflatedBytes;
    EXPECT_TRUE(SyncEnvelope::decode(compressed(envelopeTextOfSize(limit)), kNow));

    const auto over = SyncEnvelope::decode(compressed(envelopeTextOfSize(limit + 1)), kNow);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, Kind::TooLarge);

    // 1 GiB of zeros is about 1 MiB compressed; the limit stops it after 5 MiB.
    QByteArray bomb;
    {
        z_stream s{};
        ASSERT_EQ(deflateInit2(&s, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
        const QByteArray zeros(1 << 20, '\0');
        QByteArray chunk(1 << 16, '\0');
        // The same 1 MiB block goes in 1024 times, so the 1 GiB is never held in memory.
        for (int i = 0; i < 1024; ++i) {
            s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
            s.avail_in = uInt(zeros.size());
            // A completely filled chunk may mean more output is waiting, so the loop repeats until
            // room is left. By then zlib has taken in all of this round's input, and next_in can
            // be reset.
            do {
                s.next_out = reinterpret_cast<Bytef*>(chunk.data());
                s.avail_out = uInt(chunk.size());
                // Only the last round finishes the stream; finishing earlier would end it before
                // the full size is reached.
                deflate(&s, i == 1023 ? Z_FINISH : Z_NO_FLUSH);
                bomb.append(chunk.constData(), chunk.size() - qsizetype(s.avail_out));
            } while (s.avail_out == 0);
        }
        deflateEnd(&s);
    }
    // Confirms that the input is small, so the refusal below comes from the inflated size.
    ASSERT_LT(bomb.size(), 2 << 20);
    const auto exploded = RawDeflate::inflate(bomb, limit);
    ASSERT_FALSE(exploded);
    EXPECT_EQ(exploded.error(), RawDeflate::InflateError::TooLarge);
}

TEST(SyncEnvelopeTest, NewerFormatNamesItsVersion)
{
    // The second value is the version found, and it must appear in the message.
    const SyncEnvelopeError error{Kind::NewerFormat, 3};
    EXPECT_EQ(error.description(),
              QStringLiteral("新しい形式の同期データです（バージョン 3）。アプリを最新版に更新してください"));
}
