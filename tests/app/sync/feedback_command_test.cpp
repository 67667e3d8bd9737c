// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <deque>

#include "app/sync/feedback_command.h"
#include "platform/testing/fake_pasteboard.h"
#include "platform/testing/fake_url_launcher.h"

using namespace veskaro;
using namespace Qt::StringLiterals;
using WriteResult = FeedbackCommand::WriteResult;
using WriteIntent = FeedbackCommand::WriteIntent;

namespace {

// Answers questions from a script and keeps every title shown.
class ScriptedDialogs final : public FeedbackCommand::Dialogs {
public:
    // Answers come off the front of the script, one per question. An empty script answers -1, the
    // value CancelOrEscapeDoesNothing uses for Esc, so an unplanned question neither reads an
    // empty deque nor picks a button.
    int ask(const QString& title, const QString& text, const QStringList& buttons, int escapeButton) override
    {
        shown << title;
        lastText = text;
        lastButtons = buttons;
        lastEscape = escapeButton;
        if (answers.empty())
            return -1;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Shares the title list with ask() but takes no answer from the script; lastButtons and
    // lastEscape keep the values of the last question.
    void alert(const QString& title, const QString& text) override
    {
        shown << title;
        lastText = text;
    }
    std::deque<int> answers;
    QStringList shown;
    QString lastText;
    QStringList lastButtons;
    int lastEscape = -2;
};

// The values are fixed so that separate calls give equal reports: mailText and the text the
// command copies come from different calls and are compared.
FeedbackReport::Environment environment()
{
    FeedbackReport::Environment env;
    env.supportEmail = u"support@example.com"_s;
    env.appVersion = u"1.4.2"_s;
    env.osVersion = u"Debian GNU/Linux 12"_s;
    env.model = u"ThinkPad"_s;
    env.microphonePermission = FeedbackReport::MicrophonePermissionSummary::granted;
    env.engineSummary = u"端末内（オンデバイス）"_s;
    env.formatterSummary = u"オフ"_s;
    return env;
}

const QString kImage = u"image/png"_s;

} // namespace

class FeedbackCommandTest : public ::testing::Test {
protected:
    // Members are built in declaration order. The fakes and the counter stand above the command
    // because its constructor takes the fakes and its lambda uses the counter.
    FakePasteboard pasteboard;
    FakeUrlLauncher launcher;
    ScriptedDialogs dialogs;
    int gathered = 0;
    FeedbackCommand command{[this] {
                                ++gathered;
                                return environment();
                            },
                            pasteboard, launcher, dialogs};
    const QString mailText = FeedbackReport::clipboardText(environment());
};

TEST_F(FeedbackCommandTest, WebMailAndMailProgramOpenTheDraftLinks)
{
    // Button 0 is web mail. It opens although the test has registered no scheme; the mailto choice
    // below does need one.
    dialogs.answers = {0};
    command.sendFeedback();
    ASSERT_EQ(launcher.opened.size(), 1);
    EXPECT_TRUE(launcher.opened[0].startsWith(u"https://mail.google.com/"_s));
    EXPECT_EQ(dialogs.lastButtons.size(), 4);
    EXPECT_EQ(dialogs.lastEscape, 3); // Esc is "キャンセル"

    launcher.handledSchemes.insert(u"mailto"_s);
    dialogs.answers = {1};
    command.sendFeedback();
    ASSERT_EQ(launcher.opened.size(), 2);
    EXPECT_TRUE(launcher.opened[1].startsWith(u"mailto:support@example.com?"_s));
    // Japanese stays readable in the link; the subject names Linux.
    EXPECT_TRUE(launcher.opened[1].contains(u"Veskaro%20Linux%201.4.2%20のご意見"_s)) << launcher.opened[1].toStdString();
    EXPECT_EQ(pasteboard.content().size(), 0); // nothing copied
}

TEST_F(FeedbackCommandTest, CancelOrEscapeDoesNothing)
{
    // 3 is the cancel button's index, -1 stands for no button at all. The two runs must show the
    // question twice and nothing else.
    for (int answer : {3, -1}) {
        dialogs.answers = {answer};
        command.sendFeedback();
    }
    EXPECT_TRUE(launcher.opened.isEmpty());
    EXPECT_TRUE(pasteboard.content().isEmpty());
    EXPECT_EQ(dialogs.shown, QStringList({FeedbackCommand::kAskTitle, FeedbackCommand::kAskTitle}));
}

TEST_F(FeedbackCommandTest, WithoutAMailProgramTheTextGoesToTheClipboardButNeverOverAnImage)
{
    // No handler for mailto: the link is not even handed over.
    pasteboard.copyTextByOtherProgram(u"前のテキスト"_s);
    // One scripted answer is enough: plain text on the clipboard is replaced without the user
    // having to agree.
    dialogs.answers = {1};
    command.sendFeedback();
    EXPECT_TRUE(launcher.opened.isEmpty());
    EXPECT_EQ(dialogs.shown.last(), FeedbackCommand::kFailedTitle);
    EXPECT_TRUE(dialogs.lastText.startsWith(u"このパソコンでメールを送るアプリが設定されていないようです。"_s));
    EXPECT_TRUE(dialogs.lastText.endsWith(u"\n\n内容はクリップボードにコピーしました。貼り付けてお使いください。"_s));
    EXPECT_EQ(pasteboard.text(), mailText);

    // An image on the clipboard: asked first; "閉じる" keeps it.
    pasteboard.copyByOtherProgram({{kImage, QByteArray("PNG")}});
    dialogs.shown.clear();
    // 1 picks the mail program, then 0 answers the failure dialog, which is a question this time.
    // Had it been a plain alert, lastEscape would still be 3 from the first question.
    dialogs.answers = {1, 0};
    command.sendFeedback();
    EXPECT_EQ(dialogs.shown, QStringList({FeedbackCommand::kAskTitle, FeedbackCommand::kFailedTitle}));
    EXPECT_EQ(dialogs.lastEscape, 0);
    EXPECT_TRUE(dialogs.lastText.endsWith(FeedbackCommand::kKeptClipboard));
    EXPECT_TRUE(pasteboard.holdsType(kImage));

    // The second button copies after all, and says so.
    dialogs.shown.clear();
    // The image survived the run above, so the question comes again; the second 1 is its copy
    // button.
    dialogs.answers = {1, 1};
    command.sendFeedback();
    EXPECT_EQ(dialogs.shown,
              QStringList({FeedbackCommand::kAskTitle, FeedbackCommand::kFailedTitle, u"コピーしました"_s}));
    EXPECT_EQ(pasteboard.text(), mailText);

    // A handler that then fails to open is the same path.
    launcher.handledSchemes.insert(u"mailto"_s);
    launcher.failOpen = true;
    dialogs.shown.clear();
    dialogs.answers = {1};
    command.sendFeedback();
    EXPECT_EQ(dialogs.shown.last(), FeedbackCommand::kFailedTitle);
}

TEST_F(FeedbackCommandTest, CopyingReportsItsOutcome)
{
    struct Row {
        const char* name;
        bool failWrites;
        QString title;
    };
    const Row rows[] = {
        {"written", false, u"コピーしました"_s},
        {"write failed", true, u"コピーできませんでした"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Put back for each row, since the successful copy of the first row has replaced the
        // image.
        pasteboard.copyByOtherProgram({{kImage, QByteArray("PNG")}}); // asked to copy: replaced anyway
        pasteboard.setFailWrites(row.failWrites);
        dialogs.answers = {2};
        command.sendFeedback();
        EXPECT_EQ(dialogs.shown.last(), row.title);
    }
    // The last row left writes failing, while the direct calls below expect Wrote.
    pasteboard.setFailWrites(false);

    // The settings' button: the environment is gathered at the click.
    const int before = gathered;
    // Compared with a count taken just before, so it does not matter how often the sendFeedback()
    // calls above gathered.
    EXPECT_EQ(command.copyFeedbackText(WriteIntent::UserAskedToCopy, /*silent=*/false), WriteResult::Wrote);
    EXPECT_EQ(gathered, before + 1);
    EXPECT_TRUE(dialogs.lastText.contains(u"support@example.com 宛にお送りください。"_s));
    // Silent: nothing shown.
    const auto shown = dialogs.shown.size();
    EXPECT_EQ(command.copyFeedbackText(WriteIntent::UserAskedToCopy, /*silent=*/true), WriteResult::Wrote);
    EXPECT_EQ(dialogs.shown.size(), shown);
}

TEST(FeedbackCommandTextTest, FallbackSteps)
{
    // The lead is passed in by the caller and must stand unchanged at the start of the fallback
    // message.
    const QString lead = FeedbackCommand::mailerFailureLead(u"a@b.c"_s);
    EXPECT_EQ(FeedbackCommand::mailerFallbackStep(WriteResult::RefusedToProtect, lead).askBeforeOverwriting, true);
    EXPECT_EQ(FeedbackCommand::mailerFallbackStep(WriteResult::Failed, lead).message,
              lead + u"\n\nクリップボードへのコピーもできませんでした。お手数ですが、設定の「送る内容をコピーする」からやり直してください。"_s);
    EXPECT_EQ(FeedbackCommand::feedbackCopyNotice(WriteResult::RefusedToProtect, u"a@b.c"_s).first, u"コピーしていません"_s);
}
