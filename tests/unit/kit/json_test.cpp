// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include <QTimeZone>

#include "core/kit/json.h"

namespace veskaro::json {
namespace {

// Pins down the JSON layer: the exact bytes that the writer produces, the input that the parser
// refuses, and how ObjectReader reports a bad member. A WriteRow carries a value and its options
// through write() to the expected bytes. Other tests send text through parse() into a Qt tree, and
// from there either through Value::fromQt() back to the writer or through doc() into an
// ObjectReader. The reader keeps its first error while reads go on, so callers can read a whole
// object and check ok() once at the end.
struct WriteRow {
    const char* name;
    Value value;
    WriteOptions options;
    QByteArray expected;
};

// The defaults are indented output, members in the order they were added, and slashes escaped as
// \/.
constexpr WriteOptions kPretty{};
constexpr WriteOptions kCompact{.pretty = false};
constexpr WriteOptions kPrettySorted{.pretty = true, .sortKeys = true};
// Without a keyOrder, keys sort by Unicode scalar. U+FF21 therefore comes before U+1F600, although
// the latter starts with the smaller UTF-16 unit 0xD83D; comparing QStrings directly would swap
// the two.
constexpr WriteOptions kCompactSorted{.pretty = false, .sortKeys = true};
// Here case is ignored and digit runs compare by value, so a2 precedes a10. Keys that are still
// equal fall back to a literal comparison: a01 comes before a1, and A before a. The underscore
// sorts before letters, which holds when folding to lower case but not to upper case, since its
// code lies between the two ranges.
constexpr WriteOptions kCompactNumericSorted{.pretty = false, .sortKeys = true,
                                             .keyOrder = KeyOrder::NumericCaseInsensitive};
constexpr WriteOptions kCompactNoSlash{.pretty = false, .escapeSlash = false};

// Adds "b" before "a" so that output in the given order and sorted output differ. With the members
// already in order, a writer that ignored sortKeys would pass.
Value nested()
{
    Value inner = object();
    inner.add(QStringLiteral("x"), Value::Array{1, 2}).add(QStringLiteral("y"), "s");
    Value v = object();
    v.add(QStringLiteral("b"), 1).add(QStringLiteral("a"), std::move(inner));
    return v;
}

// Each member gets the same value, so two results can differ only in the order of the keys. The
// names are decoded as UTF-8, which lets rows spell non-ASCII keys as bytes.
Value keys(std::initializer_list<const char*> names)
{
    Value v = object();
    for (const char* n : names)
        v.add(QString::fromUtf8(n), true);
    return v;
}

// The comparison is on bytes, so spacing counts: the pretty form puts a space on both sides of the
// colon, and an empty container holds a blank line between its brackets.
TEST(JsonWriterTest, WritesTheStoredLayoutsByteForByte)
{
    const WriteRow rows[] = {
        // Layouts
        {.name = "pretty nested, given order",
         .value = nested(),
         .options = kPretty,
         .expected = "{\n  \"b\" : 1,\n  \"a\" : {\n    \"x\" : [\n      1,\n      2\n    ],\n    \"y\" : \"s\"\n  }\n}"},
        {.name = "compact nested", .value = nested(), .options = kCompact,
         .expected = R"({"b":1,"a":{"x":[1,2],"y":"s"}})"},
        {.name = "pretty sorted",
         .value = nested(),
         .options = kPrettySorted,
         .expected = "{\n  \"a\" : {\n    \"x\" : [\n      1,\n      2\n    ],\n    \"y\" : \"s\"\n  },\n  \"b\" : 1\n}"},
        {.name = "empty object pretty", .value = object(), .options = kPretty, .expected = "{\n\n}"},
        {.name = "empty array pretty", .value = Value::Array{}, .options = kPretty, .expected = "[\n\n]"},
        {.name = "empty containers nested pretty",
         .value = object().add(QStringLiteral("a"), Value::Array{}).add(QStringLiteral("o"), object()),
         .options = kPretty,
         .expected = "{\n  \"a\" : [\n\n  ],\n  \"o\" : {\n\n  }\n}"},
        {.name = "empty containers compact",
         .value = Value::Array{object(), Value::Array{}},
         .options = kCompact,
         .expected = "[{},[]]"},
        {.name = "scalars", .value = Value::Array{nullptr, true, false, "x"}, .options = kCompact,
         .expected = R"([null,true,false,"x"])"},

        // The encoder's sorted order: Unicode scalars
        {.name = "upper case first", .value = keys({"b", "B2", "a", "C"}), .options = kCompactSorted,
         .expected = R"({"B2":true,"C":true,"a":true,"b":true})"},
        {.name = "digits as characters", .value = keys({"a10", "a2", "a1"}), .options = kCompactSorted,
         .expected = R"({"a1":true,"a10":true,"a2":true})"},
        {.name = "scalars, not UTF-16 units", .value = keys({"\xef\xbc\xa1", "\xf0\x9f\x98\x80", "z"}),
         .options = kCompactSorted,
         .expected = "{\"z\":true,\"\xef\xbc\xa1\":true,\"\xf0\x9f\x98\x80\":true}"}, // U+FF21 before U+1F600
        {.name = "prefix first", .value = keys({"ab", "a"}), .options = kCompactSorted,
         .expected = R"({"a":true,"ab":true})"},

        // JSONSerialization's sorted order
        {.name = "case-insensitive", .value = keys({"b", "B2", "a", "C"}), .options = kCompactNumericSorted,
         .expected = R"({"a":true,"b":true,"B2":true,"C":true})"},
        {.name = "digit runs by value", .value = keys({"a10", "a2", "a01", "a1"}), .options = kCompactNumericSorted,
         .expected = R"({"a01":true,"a1":true,"a2":true,"a10":true})"},
        {.name = "ties broken literally", .value = keys({"a", "A"}), .options = kCompactNumericSorted,
         .expected = R"({"A":true,"a":true})"},
        {.name = "underscore before letters", .value = keys({"z", "_z", "Z_"}), .options = kCompactNumericSorted,
         .expected = R"({"_z":true,"z":true,"Z_":true})"},

        // Strings
        {.name = "slash escaped by default", .value = Value("a/b"), .options = kCompact, .expected = R"("a\/b")"},
        {.name = "slash raw on request", .value = Value("a/b"), .options = kCompactNoSlash, .expected = R"("a/b")"},
        {.name = "slash in keys too", .value = object().add(QStringLiteral("k/1"), 1), .options = kCompact,
         .expected = R"({"k\/1":1})"},
        {.name = "escapes",
         .value = Value(QStringLiteral("q\"b\\\n\r\t\b\f") + QChar(0x01) + QChar(0x1f) + QChar(0x7f)),
         .options = kCompact,
         .expected = "\"q\\\"b\\\\\\n\\r\\t\\b\\f\\u0001\\u001f\x7f\""},
        {.name = "non-ASCII raw", .value = Value(QStringLiteral("日本語\u3000😀")), .options = kCompact,
         .expected = "\"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x80\x80\xf0\x9f\x98\x80\""},

        // Numbers
        {.name = "integers",
         .value = Value::Array{0, -5, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()},
         .options = kCompact,
         .expected = "[0,-5,9223372036854775807,-9223372036854775808]"},
        {.name = "doubles in decimal form",
         .value = Value::Array{0.1, 787000000.5, 3.0, -2.5, 0.0001, 1e15, 123456.789, 0x1.0p53},
         .options = kCompact,
         .expected = "[0.1,787000000.5,3,-2.5,0.0001,1000000000000000,123456.789,9007199254740992]"},
        {.name = "doubles in exponent form",
         .value = Value::Array{1e21, 1e16, 0x1.0p54, 0.00001, 1.5e-7, -1.2345e300, 5e-324},
         .options = kCompact,
         .expected = "[1e+21,1e+16,1.8014398509481984e+16,1e-05,1.5e-07,-1.2345e+300,5e-324]"},
        {.name = "other integer types", .value = Value::Array{std::int64_t(-3), std::size_t(7), short(2)},
         .options = kCompact, .expected = "[-3,7,2]"},
        {.name = "zeros", .value = Value::Array{0.0, -0.0}, .options = kCompact, .expected = "[0,-0]"},
        {.name = "non-finite written as null",
         .value = Value::Array{std::numeric_limits<double>::infinity(), std::nan("")},
         .options = kCompact,
         .expected = "[null,null]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(write(row.value, row.options), row.expected);
    }
}

TEST(JsonWriterTest, CanonicalFormIsCompactSortedWithRawSlashes)
{
    Value inner = object();
    // "d" goes in before "c", and the object sits inside an array, so the sorting has to reach
    // nested objects as well as the top level.
    inner.add(QStringLiteral("d"), nullptr).add(QStringLiteral("c"), false);
    Value v = object();
    v.add(QStringLiteral("b"), "x/y").add(QStringLiteral("a"), Value::Array{1, std::move(inner)});
    EXPECT_EQ(writeCanonical(v), R"({"a":[1,{"c":false,"d":null}],"b":"x/y"})");
}

TEST(JsonWriterTest, HelpersAndQtTreesKeepTypes)
{
    const auto parsed = parse(R"({"i":1,"d":1.5,"big":1e2,"s":["a"],"n":null})");
    ASSERT_TRUE(parsed);
    // The value of a number survives, not its spelling: 1e2 comes back as 100.
    EXPECT_EQ(writeCanonical(Value::fromQt(*parsed)), R"({"big":100,"d":1.5,"i":1,"n":null,"s":["a"]})");

    Value v = object();
    // An empty optional adds no member at all, rather than a null one. Dates are written as
    // seconds counted from 978307200 in Unix time, so an instant 90 seconds after that becomes 90.
    v.addOptional(QStringLiteral("absent"), std::optional<int>())
        .addOptional(QStringLiteral("present"), std::optional<QString>(QStringLiteral("p")))
        .add(QStringLiteral("list"), Value::stringArray({QStringLiteral("x"), QStringLiteral("y")}))
        .add(QStringLiteral("when"), Value::date(QDateTime::fromSecsSinceEpoch(978307200 + 90, QTimeZone::utc())));
    EXPECT_EQ(write(v, kCompact), R"({"present":"p","list":["x","y"],"when":90})");
}

TEST(JsonParseTest, RejectsWhatIsNotAStrictDocument)
{
    // The first five rows are malformed UTF-8: a byte that cannot occur, a slash stretched to two
    // bytes, an encoded U+D800, a three-byte sequence cut after two, and an encoded U+110000. The
    // others are bad as documents; a lone scalar is refused because the top level must be an
    // object or an array.
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"invalid byte", "{\"a\":\"\xff\"}"},
        {"overlong slash", "{\"a\":\"\xc0\xaf\"}"},
        {"encoded surrogate", "{\"a\":\"\xed\xa0\x80\"}"},
        {"truncated sequence", "{\"a\":\"\xe6\x97\"}"},
        {"above U+10FFFF", "{\"a\":\"\xf4\x90\x80\x80\"}"},
        {"scalar at the top", "3"},
        {"string at the top", "\"x\""},
        {"trailing garbage", "{} x"},
        {"unterminated", "{\"a\":"},
        {"empty", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto parsed = parse(row.bytes);
        // Stops the test here, because the error read next belongs only to a failed parse.
        ASSERT_FALSE(parsed);
        EXPECT_FALSE(parsed.error().message.isEmpty());
    }
}

TEST(JsonParseTest, AcceptsObjectsAndArraysWithUnicode)
{
    const auto object = parse("{\"k\":\"\xe6\x97\xa5\xf0\x9f\x98\x80\"}");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->toObject().value(QStringLiteral("k")).toString(), QStringLiteral("日😀"));
    const auto array = parse("[1, \"\\u3042\"]");
    ASSERT_TRUE(array);
    EXPECT_EQ(array->toArray().at(1).toString(), QStringLiteral("あ"));
}

TEST(JsonParseTest, LoneSurrogateEscapesSurviveAReadAndAWrite)
{
    // A stored pattern "x\ud800" must not come back as "x?" (another expression).
    const struct {
        const char* name;
        // Serves as the input and as the expected output, so the escape must return with the same
        // lower-case digits.
        QByteArray stored;
        // The UTF-16 units as held in memory. A low surrogate followed by a high one does not form
        // a pair, so the third row keeps two separate units.
        QString read;
    } rows[] = {
        {"high surrogate at the end", R"({"p":"x\ud800"})", QStringLiteral("x") + QChar(0xD800)},
        {"low surrogate at the start", R"({"p":"\udc00y"})", QChar(0xDC00) + QStringLiteral("y")},
        {"two lone surrogates in the wrong order", R"({"p":"\udc00\ud800"})",
         QString(QChar(0xDC00)) + QChar(0xD800)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto parsed = parse(row.stored);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->toObject().value(QStringLiteral("p")).toString(), row.read);
        // A lone surrogate has no valid UTF-8 form, so the writer has to put it back as an escape.
        EXPECT_EQ(write(Value::fromQt(*parsed), kCompact), row.stored);
    }
    // A well-formed pair is written as the character itself.
    EXPECT_EQ(write(Value::fromQt(QJsonObject{{QStringLiteral("p"), QStringLiteral("\U0001F600")}}), kCompact),
              QByteArray("{\"p\":\"\xf0\x9f\x98\x80\"}"));
}

// Parses a literal for the reader tests. EXPECT is used because the ASSERT macros need a function
// that returns void; after a failed parse the caller goes on with an empty object.
QJsonObject doc(const char* text)
{
    auto parsed = parse(QByteArray(text));
    EXPECT_TRUE(parsed);
    return parsed ? parsed->toObject() : QJsonObject();
}

TEST(ObjectReaderTest, ReadsPresentMembersAndTreatsNullAsAbsent)
{
    ObjectReader r(doc(R"({"s":"x","b":true,"i":42,"f":2.5,"t":90.5,"l":["a","b"],"a":[1],"o":{"k":1},
                          "n":null,"big":9007199254740993})"));
    EXPECT_EQ(r.string(QStringLiteral("s")), QStringLiteral("x"));
    EXPECT_TRUE(r.boolean(QStringLiteral("b")));
    EXPECT_EQ(r.integer(QStringLiteral("i")), 42);
    // This is 2^53 + 1, which a double cannot hold. Reading it through a double would give a
    // neighbouring number.
    EXPECT_EQ(r.integer(QStringLiteral("big")), 9007199254740993LL);
    EXPECT_DOUBLE_EQ(r.number(QStringLiteral("f")), 2.5);
    // A number read accepts an integer member too; the reverse fails for a fraction, as the error
    // table below shows.
    EXPECT_DOUBLE_EQ(r.number(QStringLiteral("i")), 42.0);
    // 978307200 + 90.5 seconds is 978307290500 milliseconds, so fractions of a second are kept.
    EXPECT_EQ(r.date(QStringLiteral("t")), QDateTime::fromMSecsSinceEpoch(978307290500LL, QTimeZone::utc()));
    EXPECT_EQ(r.optStringArray(QStringLiteral("l")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(r.array(QStringLiteral("a")).size(), 1);
    EXPECT_EQ(r.object(QStringLiteral("o")).value(QStringLiteral("k")).toInt(), 1);
    EXPECT_FALSE(r.optString(QStringLiteral("n")));
    EXPECT_FALSE(r.optString(QStringLiteral("missing")));
    // has() asks for a usable value: a member that is present but null counts as absent.
    EXPECT_FALSE(r.has(QStringLiteral("n")));
    EXPECT_TRUE(r.has(QStringLiteral("s")));
    // Neither the null member nor the missing one is an error when read as optional.
    EXPECT_TRUE(r.ok()) << r.error().toStdString();
}

TEST(ObjectReaderTest, ReportsTheFirstProblemWithItsPathButNoValue)
{
    const struct {
        const char* name;
        std::function<void(ObjectReader&)> read;
        // The path is the reader's prefix, a dot and the key. The text names the expected type but
        // leaves out the value found, so 12345 must not show up in the "secret" message.
        QString expected;
    } rows[] = {
        {"string", [](ObjectReader& r) { (void)r.optString(QStringLiteral("secret")); },
         QStringLiteral("rules.3.secret: expected a string")},
        {"bool", [](ObjectReader& r) { (void)r.optBool(QStringLiteral("s")); },
         QStringLiteral("rules.3.s: expected a Boolean")},
        {"fraction as integer", [](ObjectReader& r) { (void)r.optInt(QStringLiteral("f")); },
         QStringLiteral("rules.3.f: expected an integer")},
        {"huge as integer", [](ObjectReader& r) { (void)r.optInt(QStringLiteral("huge")); },
         QStringLiteral("rules.3.huge: expected an integer")},
        {"string as number", [](ObjectReader& r) { (void)r.optDouble(QStringLiteral("s")); },
         QStringLiteral("rules.3.s: expected a number")},
        {"string as date", [](ObjectReader& r) { (void)r.optDate(QStringLiteral("s")); },
         QStringLiteral("rules.3.s: expected a date (a number)")},
        {"mixed string array", [](ObjectReader& r) { (void)r.optStringArray(QStringLiteral("mixed")); },
         QStringLiteral("rules.3.mixed: expected an array of strings")},
        {"object as array", [](ObjectReader& r) { (void)r.optArray(QStringLiteral("o")); },
         QStringLiteral("rules.3.o: expected an array")},
        {"array as object", [](ObjectReader& r) { (void)r.optObject(QStringLiteral("mixed")); },
         QStringLiteral("rules.3.mixed: expected an object")},
        {"required but null", [](ObjectReader& r) { (void)r.string(QStringLiteral("n")); },
         QStringLiteral("rules.3.n: missing")},
        {"required but absent", [](ObjectReader& r) { (void)r.integer(QStringLiteral("nope")); },
         QStringLiteral("rules.3.nope: missing")},
        {"first problem wins",
         [](ObjectReader& r) {
             (void)r.optBool(QStringLiteral("s"));
             (void)r.optString(QStringLiteral("secret"));
         },
         QStringLiteral("rules.3.s: expected a Boolean")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a fresh reader because the first error sticks. In this document 1e300 is
        // a whole number but too large for a 64-bit integer, and "mixed" has one element that is
        // not a string, which is enough to refuse the array.
        ObjectReader r(doc(R"({"secret":12345,"s":"text","f":1.5,"huge":1e300,"mixed":["a",1],"o":{},"n":null})"),
                       QStringLiteral("rules.3"));
        row.read(r);
        EXPECT_FALSE(r.ok());
        // For "first problem wins" the second read fails as well, yet the message from the first
        // must remain.
        EXPECT_EQ(r.error(), row.expected);
    }
}

TEST(ObjectReaderTest, LaterReadsStillAnswerAfterAnError)
{
    // With no prefix given, the path in the error is the bare key without a leading dot.
    ObjectReader r(doc(R"({"a":1,"b":"x"})"));
    // A member of the wrong type yields an empty optional and records the error.
    EXPECT_FALSE(r.optString(QStringLiteral("a")));
    // The recorded error does not block this read, and its success does not clear the error.
    EXPECT_EQ(r.optString(QStringLiteral("b")), QStringLiteral("x"));
    EXPECT_EQ(r.error(), QStringLiteral("a: expected a string"));
}

} // namespace
} // namespace veskaro::json
