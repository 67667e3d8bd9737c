// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QStringList>

#include "core/sync/feedback_report.h"

using namespace veskaro;
using namespace Qt::StringLiterals;
namespace FR = veskaro::FeedbackReport;

namespace {

// Checks the text of a feedback mail and the links that carry it. environment() supplies a
// baseline whose optional details are empty, and the tests change single fields to see which lines
// appear and where. subject and body provide the text that the clipboard form joins together,
// while percentEncoded is tested by itself and through the finished links.
FR::Environment environment()
{
    return FR::Environment{
        .supportEmail = u"support@example.jp"_s,
        .platform = {.accessibilityGranted = true, .pushToTalkSummary = u"オフ"_s, .toggleHotkeySummary = u"Ctrl+Alt+Space"_s},
        .appVersion = u"1.4.2"_s,
        .buildDetail = u""_s,
        .osVersion = u"Debian GNU/Linux 12"_s,
        .model = u"x86_64"_s,
        .microphonePermission = FR::MicrophonePermissionSummary::granted,
        .microphoneName = u""_s,
        .engineSummary = u"E"_s,
        .formatterSummary = u"F"_s,
        .privacyModeEnabled = false,
        .diagnosticsExcerpt = std::nullopt,
    };
}

} // namespace

TEST(FeedbackReportTest, SubjectNamesLinux)
{
    EXPECT_EQ(FR::subject(u"1.4.2"_s, FR::PlatformKind::Linux), QStringLiteral("Veskaro Linux 1.4.2 のご意見・不具合"));
    EXPECT_EQ(FR::subject(u"?"_s, FR::PlatformKind::Linux), QStringLiteral("Veskaro Linux ? のご意見・不具合"));
}

TEST(FeedbackReportTest, BodyLeavesOutEmptyOptionalLines)
{
    const QString body = FR::body(environment());
    // Compared as a whole, so a stray blank line or a changed order fails too. The build,
    // microphone name and local model lines are absent because their fields are empty.
    EXPECT_EQ(body, QStringLiteral("（この上に、お困りのことやご要望をお書きください）\n"
                                   "\n"
                                   "・どんな操作をしたか:\n"
                                   "・どうなると思ったか:\n"
                                   "・実際にどうなったか:\n"
                                   "\n"
                                   "\u2015\u2015\u2015 ここから下は動作環境です（消していただいてかまいません）\u2015\u2015\u2015\n"
                                   "Veskaro: 1.4.2\n"
                                   "Linux: Debian GNU/Linux 12\n"
                                   "機種: x86_64\n"
                                   "マイクの許可: 許可済み\n"
                                   "アクセシビリティ: 許可済み\n"
                                   "長押しで録音: オフ\n"
                                   "開始/停止キー: Ctrl+Alt+Space\n"
                                   "認識: E\n"
                                   "整形: F\n"
                                   "プライバシーモード: オフ\n"
                                   "\n"
                                   "※ 話した内容・入力された文字・録音した音声・保存先のパス・APIキーは含めていません。\n"
                                   "\u3000 録音や画面の画像を添えていただくときは、このメールに手で添付してください。"));
}

TEST(FeedbackReportTest, OptionalLinesAppearInTheirPlaces)
{
    auto e = environment();
    e.buildDetail = u"2026-12-14"_s;
    e.microphoneName = u"USB マイク"_s;
    e.diagnosticsExcerpt = u"line 1\nline 2"_s;
    const QStringList lines = FR::body(e).split(u'\n');
    // A missing build line gives index -1, which cannot equal the successor of the version line,
    // so this tests presence and position at once.
    EXPECT_EQ(lines.indexOf(u"ビルド: 2026-12-14"_s), lines.indexOf(u"Veskaro: 1.4.2"_s) + 1);
    EXPECT_EQ(lines.indexOf(u"使うマイク: USB マイク"_s), lines.indexOf(u"マイクの許可: 許可済み"_s) + 1);
    const qsizetype rule = lines.indexOf(
        u"\u2015\u2015\u2015 ここから下は動作の記録です（消していただいてかまいません）\u2015\u2015\u2015"_s);
    // Guards the indexing below, as a heading that is not found would give -1.
    ASSERT_GT(rule, 0);
    EXPECT_EQ(lines[rule - 1], u""_s);
    EXPECT_EQ(lines[rule - 2], u"プライバシーモード: オフ"_s);
    // The excerpt starts two lines below the heading, and its own line break splits it into two
    // entries.
    EXPECT_EQ(lines[rule + 2], u"line 1"_s);
    EXPECT_EQ(lines[rule + 3], u"line 2"_s);
    EXPECT_EQ(lines[rule + 4], u""_s);
    EXPECT_EQ(lines.at(lines.size() - 2),
              u"\u3000 マイクの名前にお名前が入っているときは、消してからお送りください。"_s);

    // An empty excerpt must act like an absent one and leave out the heading as well.
    e.diagnosticsExcerpt = u""_s;
    EXPECT_FALSE(FR::body(e).contains(u"動作の記録"_s));
}

TEST(FeedbackReportTest, LinksKeepLettersOfEveryScriptAndEncodeTheRest)
{
    struct Row {
        const char* name;
        QString text;
        QString allowed;
        QString expected;
    };
    // Letters, combining marks and digits of any script stay as they are. Other characters stay if
    // listed in the allowed set and otherwise become their UTF-8 bytes: the middle dot U+30FB
    // turns into %E3%83%BB. That is why "@" survives in the address row but not in the text row.
    const Row rows[] = {
        {"kana and kanji stay", u"漢字かなカナ"_s, u"-._~"_s, u"漢字かなカナ"_s},
        {"line break and space", u"a b\nc"_s, u"-._~"_s, u"a%20b%0Ac"_s},
        {"middle dot and full-width brackets", u"・（）"_s, u"-._~"_s, u"%E3%83%BB%EF%BC%88%EF%BC%89"_s},
        {"at sign in text", u"a@b"_s, u"-._~"_s, u"a%40b"_s},
        {"at sign in address", u"a@b.jp"_s, u"-_.~@"_s, u"a@b.jp"_s},
        {"combining mark and other digits stay", u"e\u0301\u0663"_s, u"-._~"_s, u"e\u0301\u0663"_s},
        {"ampersand, equals, question mark, percent", u"&=?%"_s, u"-._~"_s, u"%26%3D%3F%25"_s},
        {"emoji is a symbol", u"⭐"_s, u"-._~"_s, u"%E2%AD%90"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FR::percentEncoded(row.text, row.allowed), row.expected);
    }

    const auto mailto = FR::mailtoURL(u"support@example.jp"_s, u"件名 1"_s, u"本文・\n終わり"_s);
    ASSERT_TRUE(mailto);
    // The address keeps its "@" while the line break in the body becomes %0A, so separators added
    // by the link itself remain distinguishable from the text.
    EXPECT_EQ(*mailto, QStringLiteral("mailto:support@example.jp?subject=件名%201&body=本文%E3%83%BB%0A終わり"));
    const auto web = FR::webMailComposeURL(environment());
    ASSERT_TRUE(web);
    EXPECT_TRUE(web->startsWith(u"https://mail.google.com/mail/?view=cm&fs=1&to=support@example.jp&su=Veskaro%20Linux"_s));
}

TEST(FeedbackReportTest, SummariesOfMicrophoneEngineAndFormatter)
{
    // An empty first argument yields no summary even when a device name is given; a name of
    // nothing but whitespace yields none either.
    EXPECT_EQ(FR::microphoneNameSummary(u""_s, u"USB"_s, true), u""_s);
    EXPECT_EQ(FR::microphoneNameSummary(u"id"_s, u"  USB マイク \n"_s, true), u"USB マイク（未接続・システム標準で録音）"_s);
    EXPECT_EQ(FR::microphoneNameSummary(u"id"_s, u"   "_s, false), u""_s);

    // The configured engine is put in brackets because it differs from the one in use.
    EXPECT_EQ(FR::engineSummary(u"端末内（オンデバイス）"_s, u"ElevenLabs Scribe v2（クラウド・高精度）"_s, true),
              u"端末内（オンデバイス）（設定は ElevenLabs Scribe v2（クラウド・高精度））・キー未登録"_s);

    using K = FormatterEngineKind;
    // Which of the last two flags matters depends on the engine in use. On device, a false last
    // flag reads as unavailable; with the cloud engine, a false fifth flag adds the note on the
    // missing key. In the last case the cloud engine is merely configured, so that note stays
    // away.
    EXPECT_EQ(FR::formatterSummary(true, true, K::OnDevice, K::OnDevice, true, false), u"オフ（この端末では使えません）"_s);
    EXPECT_EQ(FR::formatterSummary(false, false, K::Claude, K::Claude, false, true), u"オフ"_s);
    EXPECT_EQ(FR::formatterSummary(true, true, K::Claude, K::Claude, false, true), u"オン（Claude（クラウド・高品質））・キー未登録"_s);
    EXPECT_EQ(FR::formatterSummary(true, true, K::OnDevice, K::Claude, false, true),
              u"オン（ローカルモデル（オンデバイス））（設定は Claude（クラウド・高品質））"_s);

    EXPECT_EQ(FR::localModelSummary(true, u"Ollama"_s), u"使える（Ollamaが応答）"_s);
    // A server may answer and still be unusable, so the text names it; without a name it says that
    // nothing answered.
    EXPECT_EQ(FR::localModelSummary(false, u"OpenAI 互換"_s), u"使えない（OpenAI 互換が応答）"_s);
    EXPECT_EQ(FR::localModelSummary(false, QString()), u"使えない（サーバーの応答なし）"_s);
    auto e = environment();
    e.localModelSummary = FR::localModelSummary(false, QString());
    // Matching the neighbouring lines as well fixes the place of this line between formatting and
    // privacy mode.
    EXPECT_TRUE(FR::body(e).contains(u"\n整形: F\n端末内の言語モデル: 使えない（サーバーの応答なし）\nプライバシーモード: オフ\n"_s));
}

TEST(FeedbackReportTest, ClipboardTextCarriesAddressSubjectAndBody)
{
    const auto e = environment();
    EXPECT_EQ(FR::clipboardText(e), u"宛先: support@example.jp\n件名: Veskaro Linux 1.4.2 のご意見・不具合\n\n"_s + FR::body(e));
}
