// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/kit/dates.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"
#include "core/sync/feedback_diagnostics.h"
#include "core/sync/finish_breakdown.h"

using namespace veskaro;
using namespace Qt::StringLiterals;
using FinishBreakdown::FinishMarks;
using FinishBreakdown::FormatSpan;

namespace {
// Checks two kinds of text built around a finished recording: the one-line timing breakdown
// computed from a set of marks, and the log helpers that cut a stamp off a line and pick lines for
// a bounded excerpt. Marks are offsets from one fixed UTC instant, so no result depends on the
// real clock. The functions under test take plain values, and each expectation pins the exact
// output or its absence.
const QDateTime t0 = QDateTime(QDate(2026, 12, 14), QTime(12, 0), veskaro::dates::kUtc);
// The cast drops anything below a millisecond: at(3.2) is t0 plus 3200 ms.
QDateTime at(double seconds) { return t0.addMSecs(qint64(seconds * 1000)); }
} // namespace

TEST(FinishBreakdownTest, TimingLines)
{
    struct Row {
        const char* name;
        FinishMarks marks;
        std::optional<QString> expected;
    };
    // The parts add up to the total. In the first row 3.20 s splits into 1.00 of recognition, 1.50
    // from 1.5 to 3, and 0.70 left over, which covers the gaps before and after the span. The slow
    // mark starts at 5.00 s, so 4.99 goes without it, and an unset last span field leaves out the
    // 温め part.
    const Row rows[] = {
        {"device engine, Claude pass", {at(0), at(1), at(3.2), FormatSpan{at(1.5), at(3), FormatterEngineKind::Claude, true, {}}, EngineKind::OnDevice},
         QStringLiteral("止めてから 3.20 秒（認識 1.00 / 整形 1.50 / その他 0.70）・engine=apple・整形=claude")},
        {"no formatting", {at(0), at(0.5), at(0.75), std::nullopt, ElevenLabsRecogniser::kind},
         QStringLiteral("止めてから 0.75 秒（認識 0.50 / その他 0.25）・engine=elevenlabs・整形=なし")},
        {"failed slow pass of exactly 5 s that reused a session", {at(0), at(1), at(7), FormatSpan{at(1), at(6), FormatterEngineKind::OnDevice, false, true}, EngineKind::OnDevice},
         QStringLiteral("止めてから 7.00 秒（認識 1.00 / 整形 5.00 / その他 1.00）・engine=apple・整形=apple(温め:あり・失敗) ★整形が遅い")},
        {"4.99 s is not slow", {at(0), at(0), at(5), FormatSpan{at(0), at(4.99), FormatterEngineKind::Claude, true, false}, EngineKind::OnDevice},
         QStringLiteral("止めてから 5.00 秒（認識 0.00 / 整形 4.99 / その他 0.01）・engine=apple・整形=claude(温め:なし)")},
        // Out of order
        {"recognized before began", {at(1), at(0), at(2), std::nullopt, EngineKind::OnDevice}, std::nullopt},
        {"span starts before recognition ended", {at(0), at(1), at(3), FormatSpan{at(0.5), at(2), FormatterEngineKind::Claude, true, {}}, EngineKind::OnDevice}, std::nullopt},
        {"span ends after delivery", {at(0), at(1), at(3), FormatSpan{at(1), at(4), FormatterEngineKind::Claude, true, {}}, EngineKind::OnDevice}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Marks out of order must give nullopt, not an empty string or negative durations.
        EXPECT_EQ(FinishBreakdown::line(row.marks), row.expected);
    }
}

TEST(FeedbackDiagnosticsTest, MessageBodyDropsOnlyANumericStamp)
{
    // The stamp takes 18 characters and the space after it one more, so 19 are removed.
    EXPECT_EQ(FeedbackDiagnostics::messageBody(u"12-14 20:01:02.500 record: 1.2s"_s), u"record: 1.2s"_s);
    EXPECT_EQ(FeedbackDiagnostics::messageBody(u"2026-12-14 20:01:02"_s), u"2026-12-14 20:01:02"_s); // 19 characters
    // An ISO 8601 stamp has a letter as its 11th character: the line stays whole.
    EXPECT_EQ(FeedbackDiagnostics::messageBody(u"2026-12-14T20:01:02Z record:"_s), u"2026-12-14T20:01:02Z record:"_s);
    // Full-width digits are numeric too.
    EXPECT_EQ(FeedbackDiagnostics::messageBody(u"１２-14 20:01:02.500 record: x"_s), u"record: x"_s);
}

TEST(FeedbackDiagnosticsTest, ExcerptKeepsAllowedLinesNewestFirstWithinTheBudget)
{
    // The text: line, the blank line and the capitalised Record: line must not pass, while
    // shortcutKey passes without a colon.
    const QString log = u"12-14 20:00:00.000 record: old\n"_s
                        u"12-14 20:00:01.000 text: 話した内容\n"_s
                        u"\n"_s
                        u"12-14 20:00:02.000 shortcutKey ok\n"_s
                        u"12-14 20:00:03.000 Record: wrong case\n"_s
                        u"12-14 20:00:04.000 measure: 0.8s"_s;
    EXPECT_EQ(FeedbackDiagnostics::excerpt(log, 2000),
              u"12-14 20:00:00.000 record: old\n12-14 20:00:02.000 shortcutKey ok\n12-14 20:00:04.000 measure: 0.8s"_s);
    // Room for the newest line only (32 bytes + its line break); the older,
    // shorter allowed line is not looked at once one did not fit.
    EXPECT_EQ(FeedbackDiagnostics::excerpt(log, 33 + 31), u"12-14 20:00:04.000 measure: 0.8s"_s);
    // The newest line needs 32 bytes plus one for its break. With 64 it fits and 31 remain: the
    // next line needs 34, so the search ends there, although the oldest would need just 31. With
    // 32 nothing fits, and the answer is nullopt rather than empty text.
    EXPECT_EQ(FeedbackDiagnostics::excerpt(log, 32), std::nullopt);

    // The prefix is 7 bytes, so the line has 2000 and needs 2001 with its break.
    const QString exactly2000 = u"record:"_s + QString(1993, u'x');
    EXPECT_EQ(FeedbackDiagnostics::excerpt(exactly2000, FeedbackDiagnostics::kMaxBytes), std::nullopt);
    EXPECT_EQ(FeedbackDiagnostics::excerpt(u"capture: a\n"_s + exactly2000, 2000), std::nullopt);
    EXPECT_EQ(FeedbackDiagnostics::excerpt(u"nothing: here\nat all"_s, 2000), std::nullopt);
}
