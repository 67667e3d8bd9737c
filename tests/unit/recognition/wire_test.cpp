// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "cloud_fixtures.h"
#include "core/recognition/cloud/eleven_labs_engine.h"

namespace veskaro {
namespace {

using Kind = ElevenLabsEngineError::Kind;

HttpReply reply(int status, const QByteArray& body)
{
    // The status in HttpReply is optional. Passing an int here always sets it, so the case of a
    // reply without a status has to build HttpReply directly.
    return HttpReply{status, body};
}

// The upload body is the head, then the bytes of the audio file, then the tail. The comparison is
// byte for byte because multipart framing depends on exact line breaks and dashes.
TEST(ElevenLabsWireTest, EnvelopeIsTheFieldsThenTheFilePartHeadAndTheClosingBoundary)
{
    // A fixed boundary makes the expected bytes predictable; newBoundary() gives a different one
    // on each call.
    const QString b = QStringLiteral("veskaro-B");
    const auto envelope = ScribeWire::multipartEnvelope(b, QStringLiteral("scribe_v2"), QStringLiteral("ja"),
                                                              QStringLiteral("audio-16k.flac"),
                                                              QStringLiteral("audio/flac"), false, {});
    // Each delimiter is the boundary with two dashes in front, and an empty line parts the headers
    // from the value. The head stops right after the empty line of the file part, so the first
    // audio byte must follow it directly. With no keyterms given, no keyterms part appears.
    const QByteArray expectedHead = "--veskaro-B\r\nContent-Disposition: form-data; name=\"model_id\"\r\n\r\nscribe_v2\r\n"
                                    "--veskaro-B\r\nContent-Disposition: form-data; name=\"language_code\"\r\n\r\nja\r\n"
                                    "--veskaro-B\r\nContent-Disposition: form-data; name=\"tag_audio_events\"\r\n\r\nfalse\r\n"
                                    "--veskaro-B\r\nContent-Disposition: form-data; name=\"diarize\"\r\n\r\nfalse\r\n"
                                    "--veskaro-B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio-16k.flac\"\r\n"
                                    "Content-Type: audio/flac\r\n\r\n";
    EXPECT_EQ(envelope.head, expectedHead);
    // The leading line break belongs to the delimiter and not to the file; without it the closing
    // boundary would run on from the last audio byte. The two dashes after the boundary mark the
    // end of the whole body.
    EXPECT_EQ(envelope.tail, QByteArray("\r\n--veskaro-B--\r\n"));

    const auto diarized = ScribeWire::multipartEnvelope(b, QStringLiteral("m"), QStringLiteral("ja"),
                                                              QStringLiteral("audio"), QStringLiteral("x/y"), true,
                                                              ScribeKeyterms({QStringLiteral("議事録")}));
    EXPECT_TRUE(diarized.head.contains("name=\"diarize\"\r\n\r\ntrue\r\n"));
    // Spans the end of the keyterm part and the start of the file part, which proves two things at
    // once: the term goes out as plain UTF-8, and the keyterms come directly before the file.
    const QByteArray keytermThenFile = QByteArray("name=\"keyterms\"\r\n\r\n") + QStringLiteral("議事録").toUtf8()
        + QByteArray("\r\n--veskaro-B\r\nContent-Disposition: form-data; name=\"file\"");
    EXPECT_TRUE(diarized.head.contains(keytermThenFile));
}

TEST(ElevenLabsWireTest, BoundaryIsFreshAndFortyFourCharacters)
{
    const QString a = ScribeWire::newBoundary();
    // The prefix "veskaro-" takes 8 characters and leaves 36 that vary.
    EXPECT_EQ(a.size(), 44);
    EXPECT_TRUE(a.startsWith(QStringLiteral("veskaro-")));
    // toUpper() also raises the prefix, so it is put back before comparing. The strings are then
    // equal only if the part after the prefix holds no lower-case letter.
    EXPECT_EQ(a, a.toUpper().replace(QStringLiteral("VESKARO-"), QStringLiteral("veskaro-")));
    EXPECT_NE(a, ScribeWire::newBoundary());
}

TEST(ElevenLabsWireTest, KeytermRuleCleansAndRefuses)
{
    struct Row {
        const char* name;
        QString input;
        // No value means the term is dropped altogether, which differs from an empty string.
        std::optional<QString> expected;
    };
    // Characters are removed wherever they stand, and what is left closes up: "a<b>{c}[d]\\e"
    // becomes "abcde". Length is treated differently, since a term of 51 characters is refused and
    // not cut to 50. Taking out line breaks matters because a multipart delimiter has to start on
    // a new line; "Ab\r\n--x\r\nC" turns into the harmless single line "Ab--xC".
    const Row rows[] = {
        {"brackets and blanks", QStringLiteral("  [議事録]\u3000"), QStringLiteral("議事録")},
        {"all seven removed inside", QStringLiteral("a<b>{c}[d]\\e"), QStringLiteral("abcde")},
        {"only removed characters", QStringLiteral("<>{}[]\\"), std::nullopt},
        {"blank", QStringLiteral(" \n "), std::nullopt},
        {"50 characters kept", QString(50, QLatin1Char('x')), QString(50, QLatin1Char('x'))},
        {"51 characters dropped", QString(51, QLatin1Char('x')), std::nullopt},
        {"a line break inside cannot open a new part", QStringLiteral("Ab\r\n--x\r\nC"), QStringLiteral("Ab--xC")},
        {"other control characters", QStringLiteral("a\u0000b\u007Fc\u0085d"), QStringLiteral("abcd")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both sides are optionals, so a blank term that came back as an empty string would fail
        // here instead of passing for a refusal.
        EXPECT_EQ(ScribeKeyterms::sanitize(row.input), row.expected);
    }
}

TEST(ElevenLabsWireTest, KeytermPartsDropRepeatsAndStopAtOneThousand)
{
    const QString b = QStringLiteral("B");
    // "が" precomposed and decomposed are one term.
    const QByteArray repeats = ScribeWire::keytermParts(
        b, ScribeKeyterms({QStringLiteral(" [Veskaro] "), QStringLiteral("Veskaro"), QStringLiteral("\u304C"),
                           QStringLiteral("\u304B\u3099")}));
    // Four terms go in and two parts come out. " [Veskaro] " equals "Veskaro" only once it has
    // been cleaned, so repeats have to be looked for after cleaning, not before.
    EXPECT_EQ(repeats.count("name=\"keyterms\""), 2);
    EXPECT_TRUE(repeats.startsWith("--B\r\nContent-Disposition: form-data; name=\"keyterms\"\r\n\r\nVeskaro\r\n"));

    // 1200 different terms, so it is the limit and not the dropping of repeats that shortens the
    // list.
    QStringList many;
    for (int i = 0; i < 1200; ++i)
        many << QStringLiteral("term%1").arg(i);
    const QByteArray parts = ScribeWire::keytermParts(b, ScribeKeyterms(many));
    EXPECT_EQ(parts.count("name=\"keyterms\""), 1000);
    // Counting starts at term0, so the thousandth term is term999 and term1000 is the first one
    // left out. The limit keeps the front of the list, which makes the caller's order matter.
    EXPECT_TRUE(parts.contains("term999\r\n"));
    EXPECT_FALSE(parts.contains("term1000\r\n"));
}

TEST(ElevenLabsWireTest, CleanTranscriptRemovesTagsAndHalvesDoubleSpacesOnce)
{
    struct Row {
        const char* name;
        QString input;
        QString expected;
    };
    // Removing "[laughter]" leaves a space at the front, which must go too. Double spaces are
    // halved in a single pass: four become two, not one, so repeating the replacement until
    // nothing changes would break that row. A bracket may be closed by one of the other width, but
    // one that is never closed is kept as text.
    const Row rows[] = {
        {"tag, then two spaces", QStringLiteral("[laughter] こんにちは  世界"), QStringLiteral("こんにちは 世界")},
        {"full-width tag", QStringLiteral("［拍手］はい"), QStringLiteral("はい")},
        {"mixed brackets", QStringLiteral("a[x］b"), QStringLiteral("ab")},
        {"a tag alone", QStringLiteral("[music]"), QString()},
        {"four spaces become two", QStringLiteral("a    b"), QStringLiteral("a  b")},
        {"unclosed bracket stays", QStringLiteral("a [b"), QStringLiteral("a [b")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ScribeWire::cleanTranscript(row.input), row.expected);
    }
}

TEST(ElevenLabsWireTest, TranscriptTextReadsTheReply)
{
    // A row with a text expects success. Otherwise it expects an engine error of the given kind,
    // or, with jsonError set, the separate error for a body that is not JSON.
    struct Row {
        const char* name;
        HttpReply reply;
        std::optional<QString> text;
        std::optional<Kind> error = std::nullopt;
        bool jsonError = false;
    };
    const QByteArray longBody(1000, 'e');
    // An object without text among the transcripts is skipped and the rest are joined by one
    // space, giving "A B", but an entry that is no object spoils the whole reply. A text that is
    // only a tag is a success with an empty string, so callers must not take empty for failure.
    // The 301 row has an empty body and still reports Http, so the status alone settles it.
    const Row rows[] = {
        {"recorded single-channel answer", reply(200, testing::fixture(QStringLiteral("stt_200_single_channel_openapi_example.json"))),
         QStringLiteral("Hello world!")},
        {"recorded multichannel answer", reply(200, testing::fixture(QStringLiteral("stt_200_multichannel_openapi_example.json"))),
         QStringLiteral("Hello from channel one. Greetings from channel two.")},
        {"transcripts with a gap", reply(200, R"({"transcripts":[{"text":"A"},{"x":1},{"text":"B"}]})"), QStringLiteral("A B")},
        {"empty text is returned", reply(200, R"({"text":"[noise]"})"), QString()},
        {"transcripts without text", reply(200, R"({"transcripts":[{"x":1}]})"), std::nullopt, Kind::BadResponse},
        {"transcripts with a non-object", reply(200, R"({"transcripts":[{"text":"A"},3]})"), std::nullopt, Kind::BadResponse},
        {"text is a number", reply(200, R"({"text":5})"), std::nullopt, Kind::BadResponse},
        {"top level array", reply(200, R"([1])"), std::nullopt, Kind::BadResponse},
        {"not an HTTP reply", HttpReply{std::nullopt, "{}"}, std::nullopt, Kind::BadResponse},
        {"not JSON", reply(200, "<html>"), std::nullopt, std::nullopt, true},
        {"401", reply(401, testing::fixture(QStringLiteral("http_401_invalid_api_key_observed.json"))), std::nullopt, Kind::Http},
        {"redirect", reply(301, {}), std::nullopt, Kind::Http},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = ScribeWire::transcriptText(row.reply);
        if (row.text) {
            // ASSERT and not EXPECT, because the next line reads the value, which exists only on
            // success. A failure ends the test and the later rows do not run.
            ASSERT_TRUE(result.hasValue()) << result.error().logSafeDescription().toStdString();
            EXPECT_EQ(result.value(), *row.text);
        } else {
            ASSERT_FALSE(result.hasValue());
            if (row.error) {
                EXPECT_TRUE(result.error().is(*row.error));
            }
            // Checked in both directions: the row that is not JSON must carry this error, and the
            // rows with an engine error must not.
            EXPECT_EQ(result.error().jsonError() != nullptr, row.jsonError);
            // A reply has arrived in all these rows, so the request was sent and the failure must
            // not pass for one raised before sending.
            EXPECT_FALSE(ElevenLabsEngine::isPreSendError(result.error()));
        }
    }
}

TEST(ElevenLabsWireTest, HttpErrorQuotesOnlyTheMessageTheServiceWroteForPeople)
{
    struct Row {
        const char* name;
        int status;
        QByteArray body;
        QString expectedMessage;
        QString expectedCode;
    };
    // The second and third bodies cannot be parsed, yet they too must end as an Http error with
    // its status. Their message and code stay empty, so the raw body does not leak into either.
    const Row rows[] = {
        {"recorded refusal of a key", 401, testing::fixture(QStringLiteral("http_401_invalid_api_key_observed.json")),
         QStringLiteral("Invalid API key"), QStringLiteral("invalid_api_key")},
        {"a body that is not JSON is never shown", 401, QByteArray(1000, 'e'), QString(), QString()},
        {"a body that is not UTF-8", 500, QByteArray("\xff\xfe", 2), QString(), QString()},
        // A reply may quote what it was sent: shown to the user, never logged.
        {"a message quoting the key and the words", 400,
         QStringLiteral(R"({"detail":{"status":"key_sk_live_4f2a","message":"sk_live_4f2a: 明日の会議 is not allowed"}})").toUtf8(),
         QStringLiteral("sk_live_4f2a: 明日の会議 is not allowed"), QStringLiteral("key_sk_live_4f2a")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = ScribeWire::transcriptText(reply(row.status, row.body));
        ASSERT_FALSE(result.hasValue());
        const auto* e = result.error().engineError();
        // engineError() gives a pointer, checked here because the lines below read through it.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->status, row.status);
        EXPECT_EQ(e->excerpt, row.expectedMessage);
        EXPECT_EQ(e->code, row.expectedCode);
        // Only the row with a thousand letters e could trip this; it shows that an unreadable body
        // is not copied into the description.
        EXPECT_FALSE(result.error().description().contains(QStringLiteral("eeee")));
        EXPECT_TRUE(result.error().description().startsWith(QStringLiteral("ElevenLabs ")));
        // The log text is built from the status alone. In the last row both the message and the
        // code contain the key, so adding either one to this text would write it to the log.
        EXPECT_EQ(result.error().logSafeDescription(),
                  QStringLiteral("ElevenLabs APIエラー (HTTP ") + QString::number(row.status) + QStringLiteral(")"));
        // The cause handed on with the recognition error must be the log-safe text as well, not
        // the description meant for the user.
        EXPECT_EQ(result.error().recognitionError().cause, result.error().logSafeDescription());
    }
}

// The distinction rests on whether the service may already have received something. A failure
// counts as pre-send only if nothing of the recording can have gone out.
TEST(ElevenLabsWireTest, PreSendErrorsAreTheOnesRaisedBeforeAnyByteLeaves)
{
    const struct {
        Kind kind;
        bool preSend;
    } rows[] = {
        {Kind::AudioTooLarge, true},   {Kind::MissingApiKey, true},   {Kind::AudioUnreadable, true},
        {Kind::UploadBodyUnwritable, true}, {Kind::InsecureAddress, true}, {Kind::UnusableApiKey, true},
        {Kind::Http, false},           {Kind::BadResponse, false},
    };
    // The rows have no names, so the number of the kind is printed to tell them apart.
    for (const auto& row : rows)
        EXPECT_EQ(ElevenLabsEngine::isPreSendError(ElevenLabsEngineError::of(row.kind)), row.preSend) << int(row.kind);
    // A timeout does not tell how far the request got, so it is not pre-send. A failed connection
    // is, when it says that the body was not sent.
    EXPECT_FALSE(ElevenLabsEngine::isPreSendError(TransportError{TransportError::Kind::TimedOut, 0}));
    EXPECT_TRUE(ElevenLabsEngine::isPreSendError(TransportError{TransportError::Kind::ConnectionFailed, 3, /*bodySent=*/false}));
    EXPECT_FALSE(ElevenLabsEngine::isPreSendError(ReplyNotJson{}));
}

TEST(ElevenLabsWireTest, TooLargeNamesTheSizeAndTheLimit)
{
    // The LL suffix makes the product 64-bit. 3 * 1024 * 1024 * 1024 is 3221225472, more than a
    // 32-bit int can hold.
    const auto e = ElevenLabsEngineError::audioTooLarge(3LL * 1024 * 1024 * 1024);
    EXPECT_EQ(e.description(), QStringLiteral("音声が大きすぎて、クラウド（Scribe）へ送れません（3.0 GB・送れるのは 2.0 GB まで）"));
    // The log gets the exact byte count, where the user sees a rounded size.
    EXPECT_EQ(e.logSafeDescription(), QStringLiteral("音声が上限より大きく送らなかった（3221225472B）"));
    // Below one gigabyte the size is given in whole megabytes: 524288000 / 1048576 = 500. The size
    // is under the limit of 2.0 GB, so the function only words the message and leaves the
    // comparison to its caller.
    EXPECT_EQ(ElevenLabsEngineError::audioTooLarge(500 * 1048576LL).description(),
              QStringLiteral("音声が大きすぎて、クラウド（Scribe）へ送れません（500 MB・送れるのは 2.0 GB まで）"));
}

TEST(ScribeResendPolicyTest, DelaysGrowWithTheRecording)
{
    // From 15 s on, the rows fit 3 + 0.05 * (seconds - 15) for the resend, so 60 s gives 3 + 2.25
    // = 5.25. Shorter recordings stay at 3, and giving up comes 5 s after the resend in each row.
    // An unknown length (NaN) or a negative one gets the shortest delays; NaN needs care because
    // every ordered comparison with it is false.
    const struct {
        double seconds, resend, giveUp;
    } rows[] = {
        {0, 3, 8}, {15, 3, 8}, {35, 4, 9}, {60, 5.25, 10.25}, {120, 8.25, 13.25}, {455, 25, 30}, {555, 30, 35},
        {std::nan(""), 3, 8}, {-20, 3, 8},
    };
    for (const auto& row : rows) {
        EXPECT_DOUBLE_EQ(ScribeResendPolicy::resendAfter(row.seconds), row.resend) << row.seconds;
        EXPECT_DOUBLE_EQ(ScribeResendPolicy::giveUpAfter(row.seconds), row.giveUp) << row.seconds;
    }
}

TEST(ScribeUploadNoteTest, KilobytesRoundHalfUpAndNeverBelowOne)
{
    // The extra parentheses are needed: the preprocessor does not group by braces and would split
    // the macro's arguments at the comma. 300 bytes would round to 0 KB and is raised to 1.
    EXPECT_EQ((ScribeUploadNote{300, true}).logFragment(), QStringLiteral("送信 flac 1KB"));
    // 1535 / 1024 is just under 1.5 and rounds down; one byte more, in the next line, is exactly
    // 1.5 and rounds up.
    EXPECT_EQ((ScribeUploadNote{1535, false}).logFragment(), QStringLiteral("送信 wav 1KB"));
    EXPECT_EQ((ScribeUploadNote{1536, false}).logFragment(), QStringLiteral("送信 wav 2KB"));
    EXPECT_EQ((ScribeUploadNote{0, false}).logFragment(), QStringLiteral("送信 wav 1KB"));
}

QJsonArray words(const QByteArray& json)
{
    // Qt gives an empty array for JSON that does not parse, so a typo in a row's literal would
    // look like a reply without words.
    return QJsonDocument::fromJson(json).array();
}

TEST(ElevenLabsSegmentsTest, GroupsWordsIntoSpeakerTurns)
{
    using Seg = ElevenLabsEngine::TranscriptSegment;
    struct Row {
        const char* name;
        QByteArray words;
        QList<Seg> expected;
    };
    // The literals use the delimiter J because "(laughs)" contains a parenthesis followed by a
    // quote, which would end a plain raw string. Numeric ids lose their fraction, so 1.7 joins
    // "speaker_1" and -0.5 joins "speaker_0". In the row with the laugh, the "[笑]" run cleans to
    // nothing, which leaves A and B of s0 next to each other, to be merged into "AB". Words whose
    // id is missing, blank or not a string or number do not start a turn of their own.
    const Row rows[] = {
        {"turns of two speakers",
         R"J([{"text":"こん","speaker_id":"speaker_0"},{"text":"にちは","speaker_id":"speaker_0"},
             {"text":"はい","speaker_id":"speaker_1"},{"text":"ええ","speaker_id":"speaker_0"}])J",
         {{0, QStringLiteral("こんにちは")}, {1, QStringLiteral("はい")}, {0, QStringLiteral("ええ")}}},
        {"numbered by first appearance",
         R"J([{"text":"A","speaker_id":"speaker_1"},{"text":"B","speaker_id":"speaker_0"}])J",
         {{0, QStringLiteral("A")}, {1, QStringLiteral("B")}}},
        {"numeric ids are keys speaker_N",
         R"J([{"text":"A","speaker_id":0},{"text":"B","speaker_id":1.7},{"text":"C","speaker_id":"speaker_1"}])J",
         {{0, QStringLiteral("A")}, {1, QStringLiteral("BC")}}},
        {"ids beyond a 64-bit integer stay apart; a negative fraction is speaker_0",
         R"J([{"text":"A","speaker_id":1e30},{"text":"B","speaker_id":2e30},{"text":"C","speaker_id":-0.5},
             {"text":"D","speaker_id":"speaker_0"}])J",
         {{0, QStringLiteral("A")}, {1, QStringLiteral("B")}, {2, QStringLiteral("CD")}}},
        {"an event and a tag-only run vanish; the neighbours merge",
         R"J([{"text":"A","speaker_id":"s0"},{"text":"(laughs)","type":"audio_event","speaker_id":"s1"},
             {"text":"[笑]","speaker_id":"s1"},{"text":"B","speaker_id":"s0"},{"text":"C","speaker_id":"s1"}])J",
         {{0, QStringLiteral("AB")}, {1, QStringLiteral("C")}}},
        {"one speaker gives one segment",
         R"J([{"text":"Hello","speaker_id":"speaker_1"},{"text":" ","speaker_id":"speaker_1"},{"text":"world","speaker_id":"speaker_1"}])J",
         {{0, QStringLiteral("Hello world")}}},
        {"no ids at all", R"J([{"text":"a"},{"text":"b","speaker_id":true},{"text":"c","speaker_id":" "}])J",
         {{0, QStringLiteral("abc")}}},
        {"an unkeyed word joins the run before it",
         R"J([{"text":"A","speaker_id":"x"},{"text":"-"},{"text":"A","speaker_id":"x"},{"text":"B","speaker_id":"y"}])J",
         {{0, QStringLiteral("A-A")}, {1, QStringLiteral("B")}}},
        {"an unkeyed first word takes the next speaker's key",
         R"J([{"text":"0"},{"text":"A","speaker_id":"x"},{"text":"B","speaker_id":"y"}])J",
         {{0, QStringLiteral("0A")}, {1, QStringLiteral("B")}}},
        {"words without text are skipped", R"J([{"speaker_id":"x"},{"text":3,"speaker_id":"y"}])J", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Comparing whole lists checks the order and number of turns along with their texts and
        // speaker numbers.
        EXPECT_EQ(ScribeWire::segments(words(row.words)), row.expected);
    }
}

TEST(ElevenLabsSegmentsTest, DiarizedReplyFallsBackToTheText)
{
    using Seg = ElevenLabsEngine::TranscriptSegment;
    auto read = [](const QByteArray& body) { return ScribeWire::diarizedSegments(reply(200, body)); };
    // An empty list is a success here: the reply has a text, but nothing of it is left after
    // cleaning.
    EXPECT_EQ(read(R"({"words":[],"text":"[music]"})").value(), QList<Seg>{});
    // The only word cleans to nothing, so the text of the reply is used in its place, as one
    // segment of speaker 0.
    EXPECT_EQ(read(R"({"words":[{"text":"[x]"}],"text":"はい"})").value(), (QList<Seg>{{0, QStringLiteral("はい")}}));
    EXPECT_TRUE(read(R"({"transcripts":[{"text":"[x]"}]})").error().is(Kind::BadResponse));
    // Transcripts without words are joined as in transcriptText() and given to a single speaker,
    // not made into one turn each.
    EXPECT_EQ(read(R"({"transcripts":[{"text":"a"},{"text":"b"}]})").value(), (QList<Seg>{{0, QStringLiteral("a b")}}));
    EXPECT_TRUE(read(R"({"other":1})").error().is(Kind::BadResponse));
    // "no" is not JSON, but the status is judged first, so the error is Http and not the one for
    // an unreadable body.
    EXPECT_TRUE(ScribeWire::diarizedSegments(reply(422, "no")).error().is(Kind::Http));
}

} // namespace
} // namespace veskaro
