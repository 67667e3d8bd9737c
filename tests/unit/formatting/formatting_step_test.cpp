// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QCoroTask>
#include <QStringList>

#include "core/formatting/formatting_step.h"

namespace veskaro {
namespace {

using namespace Qt::StringLiterals;
using FormattingStep::Inputs;
using FormattingStep::Plan;

// Tests the step that decides whether one dictation is formatted, by which engine and with what
// explanation, and then carries the formatting out. The plan tests fill an Inputs value, call
// plan() and compare the returned Plan, with callables standing in for the key and model checks.
// The run tests drive the coroutine to its end with a fake formatter and look at both the lines it
// was sent and the text that came back. Texts are Japanese, and their length matters, since short
// ones are not sent.
const QString kLong = u"明日の会議は十時から第二会議室で行います"_s; // 20 characters
// Four characters, which is below the length worth formatting; the 20 of kLong are enough.
const QString kShort = u"了解です"_s;

TEST(FormattingStepTest, ModeAfterCommands)
{
    const ResolvedFormatMode mail = FormatModes::resolved(FormatMode::Mail);
    const ResolvedFormatMode chat = FormatModes::resolved(FormatMode::Chat);
    struct Row {
        const char* name;
        // Forced is the mode a spoken command asked for, and autoAtStart is what automatic routing
        // found when recording began. Mail is passed as the starting mode for each row, so a
        // result of mail means that nothing overrode it.
        std::optional<FormatMode> forced;
        std::optional<ResolvedFormatMode> autoAtStart;
        ResolvedFormatMode expected;
    };
    const Row rows[] = {
        {"no command keeps the start's mode", std::nullopt, chat, mail},
        {"a built-in command switches", FormatMode::Numbers, chat, FormatModes::resolved(FormatMode::Numbers)},
        {"automatic takes the mode routed at the start", FormatMode::Auto, chat, chat},
        {"automatic with nothing routed is standard", FormatMode::Auto, std::nullopt, ResolvedFormatMode::standard()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FormattingStep::modeAfterCommands(row.forced, mail, row.autoAtStart), row.expected);
    }
}

// What the step decides for one dictation: mode × engine × privacy × failure.
TEST(FormattingStepTest, PlanChoosesTheFormatterAndSaysWhyNot)
{
    struct Row {
        const char* name;
        Inputs in;
        bool runs;
        // The expected engine is checked even when nothing runs, because the plan still names the
        // formatter it settled on.
        FormatterEngineKind engine;
        std::optional<QString> reason;
        // Usable is separate from runs: pressing Esc gives runs = false but usable = true, since
        // the formatter could have worked, while a missing key makes both false.
        bool usable;
    };
    // Builds inputs for which formatting goes ahead: long text, both switches on, key and local
    // model present. A row then changes just what it is about, so its result can be traced to that
    // change.
    auto base = [](FormatterEngineKind engine) {
        Inputs in;
        in.rulesText = kLong;
        in.formatterSetting = true;
        in.formatterEnabled = true;
        in.engineInForce = engine;
        // Permission for Claude is fixed at the start of the recording. A row that clears it while
        // Claude is the engine in force falls back to the device.
        in.claudeAllowedAtStart = engine == FormatterEngineKind::Claude;
        // These are callables and not plain flags, so plan() can leave a check unasked when its
        // answer does not matter.
        in.claudeKeyPresent = [] { return true; };
        in.onDeviceAvailable = [] { return true; };
        return in;
    };
    // Applies a row's change to a fresh copy of the base, so rows cannot affect one another.
    auto with = [&](FormatterEngineKind engine, auto change) {
        Inputs in = base(engine);
        change(in);
        return in;
    };
    const auto claude = FormatterEngineKind::Claude;
    const auto device = FormatterEngineKind::OnDevice;
    const QString noKey = u"クラウド整形のキーが未登録です（設定の「APIキー」で登録できます）"_s;
    const QString noServer = u"ローカルの言語モデルのサーバーが応答しません"_s;
    const QString noModel = u"ローカルの言語モデルが使えません"_s;
    const Row rows[] = {
        // Engines.
        {"Claude formats", base(claude), true, claude, std::nullopt, true},
        {"the device formats", base(device), true, device, std::nullopt, true},
        {"Claude switched on during the recording stays off for it",
         with(claude, [](Inputs& in) { in.claudeAllowedAtStart = false; }), true, device, std::nullopt, true},
        // Privacy.
        {"a password field never goes to Claude", with(claude, [](Inputs& in) { in.secureField = true; }), true,
         device, std::nullopt, true},
        {"a password field without a local model is told so",
         with(claude,
              [](Inputs& in) {
                  // The secure field moves the choice from Claude to the device, and the device is
                  // then found missing. The plan must report the local model's reason and must not
                  // go back to Claude, although its key is present.
                  in.secureField = true;
                  in.onDeviceAvailable = [] { return false; };
              }),
         false, device, noModel, false},
        // Modes and commands.
        {"the numbers mode never formats",
         with(claude, [](Inputs& in) { in.mode = FormatModes::resolved(FormatMode::Numbers); }), false, claude,
         std::nullopt, false},
        {"a snippet never formats", with(claude, [](Inputs& in) { in.isSnippet = true; }), false, claude,
         std::nullopt, false},
        {"the spoken skip command", with(device, [](Inputs& in) { in.skipCommand = true; }), false, device,
         std::nullopt, false},
        {"a short text is not worth it", with(claude, [](Inputs& in) { in.rulesText = kShort; }), false, claude,
         std::nullopt, false},
        {"switched off", with(claude, [](Inputs& in) { in.formatterSetting = in.formatterEnabled = false; }), false,
         claude, std::nullopt, false},
        {"Esc in the cancel window", with(claude, [](Inputs& in) { in.cancelled = true; }), false, claude,
         std::nullopt, true},
        // Failures: the chosen formatter cannot run.
        {"Claude without a key", with(claude, [](Inputs& in) { in.claudeKeyPresent = [] { return false; }; }), false,
         claude, noKey, false},
        {"the local model names its own reason",
         with(device,
              [&](Inputs& in) {
                  in.onDeviceAvailable = [] { return false; };
                  // The callable refers to noServer by reference and is called later, in the loop
                  // over the rows. That works because noServer lives until the end of the test.
                  in.onDeviceUnavailableText = [&] { return std::optional<QString>(noServer); };
              }),
         false, device, noServer, false},
        {"the local model without a reason", with(device, [](Inputs& in) { in.onDeviceAvailable = [] { return false; }; }),
         false, device, noModel, false},
        {"cancelled: nobody is told", with(claude,
                                            [](Inputs& in) {
                                                // Cancelling silences the reason but does not hide
                                                // the missing key: usable stays false here, unlike
                                                // the row for Esc with a key, where it is true.
                                                in.cancelled = true;
                                                in.claudeKeyPresent = [] { return false; };
                                            }),
         false, claude, std::nullopt, false},
        {"a measurement that cannot format says nothing",
         with(device,
              [](Inputs& in) {
                  // The same missing model that gives noModel in the row above gives no reason
                  // when the run is a measurement.
                  in.isMeasurement = true;
                  in.onDeviceAvailable = [] { return false; };
              }),
         false, device, std::nullopt, false},
        {"privacy mode without a local model: the switch in force is off",
         with(device,
              [](Inputs& in) {
                  // The user's setting stays on while the switch in force is off, and that
                  // difference is what earns a reason. In the "switched off" row both are false
                  // and the plan stays silent.
                  in.formatterEnabled = false;
                  in.onDeviceAvailable = [] { return false; };
              }),
         false, device, noModel, false},
    };
    // Each row checks all four results together, so a change that fixes the engine but loses the
    // reason is still caught.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Plan plan = FormattingStep::plan(row.in);
        EXPECT_EQ(plan.runs, row.runs);
        EXPECT_EQ(plan.engine, row.engine);
        EXPECT_EQ(plan.unusableReason, row.reason);
        EXPECT_EQ(plan.usable, row.usable);
    }
}

TEST(FormattingStepTest, AFormatterNobodyChoseIsNotToldAtTheEndOfADictation)
{
    struct Row {
        const char* name;
        FormatterEngineKind engine;
        // Whether the user picked formatting themselves. It decides for the on-device engine, but
        // a missing Claude key is told either way.
        bool chosen;
        bool tells;
    };
    const Row rows[] = {
        {"the local server chosen and down", FormatterEngineKind::OnDevice, true, true},
        {"a fresh install's default and no server", FormatterEngineKind::OnDevice, false, false},
        {"Claude without its key is always someone's choice", FormatterEngineKind::Claude, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Inputs in;
        in.rulesText = kLong;
        in.formatterSetting = in.formatterEnabled = true;
        in.engineInForce = row.engine;
        in.claudeAllowedAtStart = row.engine == FormatterEngineKind::Claude;
        // Both checks fail in each row, so neither engine can run and the rows differ just in the
        // engine and in who chose it.
        in.claudeKeyPresent = [] { return false; };
        in.onDeviceAvailable = [] { return false; };
        in.formattingChosen = row.chosen;
        const Plan plan = FormattingStep::plan(in);
        EXPECT_FALSE(plan.runs);
        // The reason is required in each row, even where tellsUser is false: silence towards the
        // user must not drop the cause from the plan.
        EXPECT_TRUE(plan.unusableReason.has_value()) << "the history still notes why";
        EXPECT_EQ(plan.tellsUser, row.tells);
    }
}

TEST(FormattingStepTest, PlanAsksOnlyTheChosenFormatter)
{
    QStringList asked;
    Inputs in;
    in.rulesText = kLong;
    in.formatterSetting = in.formatterEnabled = true;
    in.engineInForce = FormatterEngineKind::Claude;
    in.claudeAllowedAtStart = true;
    // Each check notes its name when asked, so the list shows which ones plan() called and how
    // often.
    in.claudeKeyPresent = [&] { asked << u"key"_s; return true; };
    in.onDeviceAvailable = [&] { asked << u"device"_s; return true; };
    (void)FormattingStep::plan(in);
    // Exactly one entry means the key was asked for once and the local model was not asked at all,
    // although it would have answered yes.
    EXPECT_EQ(asked, QStringList{u"key"_s});
}

// A formatter that brackets its input, fails on lines containing "x", and
// records what it was asked.
struct RecordingFormatter {
    QStringList calls;
    // The returned callable holds a pointer to this object, so the recorder must outlive the run.
    // The input is taken by value, which keeps it alive in the coroutine's own frame.
    FormattingStep::FormatOne one()
    {
        return [this](QString input) -> QCoro::Task<std::optional<QString>> {
            // Recorded before the failure test, so a line that fails still shows up as sent.
            calls << input;
            if (input.contains(u'x'))
                co_return std::nullopt;
            co_return u"["_s + input + u"]"_s;
        };
    }
};

// Runs the step to completion before returning, so tests can read the recorder straight away. The
// default empty function for stopped means that no stop condition is given.
FormattingStep::Outcome runStep(const QString& text, const ResolvedFormatMode& mode, RecordingFormatter& formatter,
                                std::function<bool()> stopped = {})
{
    return QCoro::waitFor(
        FormattingStep::run(text, text, mode, FormatterEngineKind::OnDevice, formatter.one(), std::move(stopped)));
}

TEST(FormattingStepTest, RunFormatsLineByLineAndKeepsLinesThatFail)
{
    const QString first = u"一行目はとても長い文章になっています"_s;
    const QString failing = u"二行目にはxが入っていて長い文章です"_s;
    RecordingFormatter formatter;
    // Four pieces go in: a long line, an empty one, a long line with an x, and a two-character
    // line. Two of them reach the formatter.
    const auto out = runStep(first + u"\n\n"_s + failing + u"\n短い"_s, ResolvedFormatMode::standard(), formatter);
    // The short line is not sent; the failed one stays as spoken; separators stay.
    EXPECT_EQ(formatter.calls, (QStringList{first, failing}));
    EXPECT_EQ(out.text, u"["_s + first + u"]\n\n"_s + failing + u"\n短い"_s);
    // Both lines that were sent count, including the one that failed.
    EXPECT_EQ(out.formattedLines, 2);
    EXPECT_EQ(out.formatter, FormatterEngineKind::OnDevice);
    // The output is the whole reassembled text, with its unsent and failed lines, not just the
    // bracketed part.
    EXPECT_EQ(out.formatterOutput, out.text);
    EXPECT_TRUE(out.formatted);
}

TEST(FormattingStepTest, RunSendsARestructuringModeWhole)
{
    const QString text = u"一行目はとても長い文章になっています\n二行目"_s;
    RecordingFormatter formatter;
    const auto out = runStep(text, FormatModes::resolved(FormatMode::Meeting), formatter);
    ASSERT_TRUE(FormatModes::allowsRestructuring(FormatMode::Meeting));
    // The newline is inside the single recorded call. Sent line by line, the short second line
    // would have been left out and the mode could not rearrange across lines.
    EXPECT_EQ(formatter.calls, QStringList{text});
    EXPECT_EQ(out.formattedLines, 1);
    EXPECT_EQ(out.formatterOutput, u"["_s + text + u"]"_s);
}

TEST(FormattingStepTest, RunFailureAndStopLeaveTheTextAsSpoken)
{
    const QString failing = u"xを含むとても長い一行だけの文章です"_s;
    RecordingFormatter formatter;
    const auto failed = runStep(failing, ResolvedFormatMode::standard(), formatter);
    EXPECT_EQ(failed.text, failing);
    EXPECT_FALSE(failed.formatted);
    // An absent output tells a failed run from one whose formatter returned the text unchanged.
    EXPECT_EQ(failed.formatterOutput, std::nullopt);
    EXPECT_EQ(failed.formattedLines, 1); // the attempt counts for the timing line

    // Stopped after the first line: nothing further leaves.
    const QString a = u"一行目はとても長い文章になっています"_s;
    const QString b = u"二行目もとても長い文章になっています"_s;
    RecordingFormatter stoppedFormatter;
    // The stop callback answers no to the first question and yes from the second on. The expected
    // result therefore also fixes the timing: one question before the first line, and another
    // before the second. Asking twice before the first line would leave the recorder empty.
    int asked = 0;
    const auto stopped =
        runStep(a + u"\n"_s + b, ResolvedFormatMode::standard(), stoppedFormatter, [&] { return ++asked > 1; });
    EXPECT_EQ(stoppedFormatter.calls, QStringList{a});
    // The first line keeps its formatted form, and the second is put back as spoken after the same
    // newline.
    EXPECT_EQ(stopped.text, u"["_s + a + u"]\n"_s + b);

    // Several lines, none of them formatted: the rules do not run again.
    const struct {
        const char* name;
        QString text;
    } unanswered[] = {
        {"every line too short to send", u"田中です\n田中でした"_s},
        {"every call fails", u"xを含むとても長い一行目の文章です\nxを含むとても長い二行目の文章です"_s},
    };
    for (const auto& row : unanswered) {
        SCOPED_TRACE(row.name);
        RecordingFormatter none;
        // A new recorder is made for each row, so its calls start empty.
        const auto out = runStep(row.text, ResolvedFormatMode::standard(), none);
        EXPECT_EQ(out.text, row.text);
        EXPECT_FALSE(out.formatted);
        // The text alone cannot show that nothing was formatted, because it equals the input; the
        // flag and the absent output have to say so.
        EXPECT_EQ(out.formatterOutput, std::nullopt);
    }
}

} // namespace
} // namespace veskaro
