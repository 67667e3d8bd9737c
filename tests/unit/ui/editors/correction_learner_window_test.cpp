// SPDX-License-Identifier: MIT
// The correction-learner window on the test session's X server: the empty
// start, the notice that says where the texts go (and a key ring asked once),
// the extract button's state, the pair list and its check boxes, the done
// screen after a registration and after a failed one, and its pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "core/formatting/ai_consent_gate.h"
#include "core/kit/clock.h"
#include "core/kit/user_content_notifications.h"
#include "core/shell/key_ring.h"
#include "platform/testing/fake_secret_store.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/screenshot.h"
#include "support/wait.h"
#include "ui/common/veskaro_style.h"
#include "ui/editors/correction_learner_window.h"
#include "ui/tray/tray_icon.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using Screen = CorrectionLearnerWindow::Screen;

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

bool showsLabel(const QWidget& root, const QString& text)
{
    const auto labels = root.findChildren<QLabel*>();
    return std::any_of(labels.begin(), labels.end(), [&](const QLabel* l) { return l->text() == text && l->isVisible(); });
}

class CorrectionLearnerWindowTest : public ::testing::Test {
protected:
    std::unique_ptr<CorrectionLearnerWindow> make()
    {
        auto learner = std::make_shared<const CorrectionLearner>(u"claude-test"_s, 10s, network, clock, keyRing, consent);
        auto model = std::make_unique<CorrectionLearnerModel>(clock, dictionary, learner, dir.path() + u"/history"_s);
        CorrectionLearnerInputs inputs{[this] { return lastInserted; }, [this] { return fullyOnDevice; },
                                       [this] {
                                           ++keyReads;
                                           return keyStored;
                                       },
                                       [this] { return consented; }, &keyRing};
        return std::make_unique<CorrectionLearnerWindow>(std::move(model), std::move(inputs));
    }
    void open(CorrectionLearnerWindow& window)
    {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }
    void correctAndExtract(CorrectionLearnerWindow& window, const QString& corrected)
    {
        window.editor()->setPlainText(corrected);
        QTest::mouseClick(window.extractButton(), Qt::LeftButton);
        ASSERT_TRUE(testing::waitFor([&] { return window.model().phase() != CorrectionLearnerModel::Phase::Extracting; }));
        settle();
    }

    QTemporaryDir dir;
    VirtualClock clock{QDateTime(QDate(2026, 3, 10), QTime(9, 0))};
    FakeSecretStore secrets;
    KeyRing keyRing{&secrets};
    FakeUserDefaults defaults;
    UserContentNotifications notifications;
    AIConsentStore consent{defaults};
    QNetworkAccessManager network;
    UserDictionary dictionary{dir.path() + u"/dictionary.json"_s, defaults, clock, notifications};
    std::optional<QString> lastInserted;
    bool fullyOnDevice = false;
    bool keyStored = false;
    bool consented = true;
    int keyReads = 0;
};

TEST_F(CorrectionLearnerWindowTest, BeforeAnyDictationItOnlySaysSo)
{
    auto window = make();
    open(*window);
    EXPECT_EQ(window->windowTitle(), u"入力を修正して学習"_s);
    EXPECT_EQ(window->size(), QSize(620, 440));
    EXPECT_EQ(window->minimumSize(), QSize(580, 400));
    EXPECT_EQ(window->screen(), Screen::EditingEmpty);
    EXPECT_TRUE(showsLabel(*window, u"まだ音声入力がありません。"_s));
    EXPECT_TRUE(showsLabel(*window, u"音声入力をしてから、もう一度このウィンドウを開いてください。"_s));
    EXPECT_FALSE(window->editor()->isVisible());
    EXPECT_FALSE(window->extractButton()->isVisible());
}

TEST_F(CorrectionLearnerWindowTest, TheNoticeSaysWhereTheTextsGoAndTheKeyRingIsAskedOnce)
{
    lastInserted = u"今日はベスカロで入力"_s;
    const QString cloud = u"この抽出では、原文と修正後のテキストを Claude（Anthropic）へ送ります。端末内だけで行うにはプライバシーモードをONにしてください。"_s;
    const QString local = u"この抽出は端末内だけで行い、テキストをクラウドに送信しません。"_s;
    auto window = make();
    open(*window);
    EXPECT_EQ(window->notice()->text(), local) << "no key stored";
    EXPECT_FALSE(window->cloudAllowed());

    keyStored = true;
    Q_EMIT keyRing.changed(KeyRing::kAnthropicService); // the settings window saved a key
    settle();
    EXPECT_EQ(window->notice()->text(), cloud);
    fullyOnDevice = true;
    window->refreshNotice(); // the controller announced privacy mode
    EXPECT_EQ(window->notice()->text(), local);
    EXPECT_FALSE(window->cloudAllowed());
    fullyOnDevice = false;
    consented = false; // the learner would not send without the user's consent
    window->refreshNotice();
    EXPECT_EQ(window->notice()->text(), local);
    consented = true;

    const int reads = keyReads;
    for (int i = 0; i < 20; ++i) {
        window->editor()->setPlainText(u"今日はVeskaroで入力"_s + QString::number(i));
        window->repaint();
    }
    EXPECT_EQ(keyReads, reads) << "typing and repainting never ask the key ring";
}

TEST_F(CorrectionLearnerWindowTest, CorrectsExtractsChoosesAndRegisters)
{
    lastInserted = u"今日はベスカロで入力"_s;
    auto window = make();
    open(*window);
    EXPECT_EQ(window->screen(), Screen::Editing);
    EXPECT_EQ(window->editor()->toPlainText(), u"今日はベスカロで入力"_s);
    EXPECT_GE(window->editor()->height(), 160);
    EXPECT_FALSE(window->extractButton()->isEnabled()) << "nothing changed yet";
    EXPECT_FALSE(window->progress()->isVisible());
    window->editor()->setPlainText(u"  \n"_s);
    EXPECT_FALSE(window->extractButton()->isEnabled()) << "white space only";
    window->editor()->setPlainText(u"今日はVeskaroで入力"_s);
    EXPECT_TRUE(window->extractButton()->isEnabled());
    test::saveScreenshot(*window, u"correction-learner"_s);

    QTest::mouseClick(window->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), u"今日はVeskaroで入力"_s);

    correctAndExtract(*window, u"今日はVeskaroで入力"_s);
    ASSERT_EQ(window->screen(), Screen::Choosing);
    ASSERT_EQ(window->candidateList()->count(), 1);
    QListWidgetItem* item = window->candidateList()->item(0);
    EXPECT_EQ(item->text(), u"「ベスカロ」 → 「Veskaro」"_s);
    EXPECT_EQ(item->checkState(), Qt::Checked);
    EXPECT_TRUE(window->registerButton()->isEnabled());
    item->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(window->registerButton()->isEnabled());
    item->setCheckState(Qt::Checked);
    EXPECT_TRUE(window->registerButton()->isEnabled());
    test::saveScreenshot(*window, u"correction-learner-pairs"_s);

    // Back keeps the corrected text; Return on the choice screen registers.
    QTest::mouseClick(window->backButton(), Qt::LeftButton);
    EXPECT_EQ(window->screen(), Screen::Editing);
    EXPECT_EQ(window->editor()->toPlainText(), u"今日はVeskaroで入力"_s);
    correctAndExtract(*window, u"今日はVeskaroで入力"_s);
    // With the accessibility bus on, Qt's bridge holds every key until the
    // registry answers over D-Bus and only then delivers it: wait for the key.
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(testing::waitFor([&] { return window->screen() == Screen::Done; }))
        << "screen " << int(window->screen());
    EXPECT_EQ(window->doneHeading()->text(), u"✓ 学習が完了しました"_s);
    EXPECT_EQ(window->doneMessage()->text(), u"1 件を登録しました。今後この誤認識は自動で直ります。"_s);
    EXPECT_EQ(dictionary.load().rules.size(), 1);
    test::saveScreenshot(*window, u"correction-learner-done"_s);

    QApplication::clipboard()->clear();
    QTest::mouseClick(window->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), u"今日はVeskaroで入力"_s);
    // The click took the focus, on which Return would copy again; Tab
    // gives it back to 「閉じる」.
    QTest::keyClick(window.get(), Qt::Key_Tab);
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_TRUE(testing::waitFor([&] { return !window->isVisible(); })) << "Return closes";
}

TEST_F(CorrectionLearnerWindowTest, NoPairsExplainsWhyAndAFailedRegistrationHasItsOwnHeading)
{
    lastInserted = u"ベスカロ"_s;
    auto window = make();
    open(*window);
    correctAndExtract(*window, u"ベスカロです"_s);
    ASSERT_EQ(window->screen(), Screen::ChoosingEmpty);
    EXPECT_TRUE(showsLabel(*window, u"学習できる誤認識ペアは見つかりませんでした。"_s));
    EXPECT_TRUE(window->noPairsExplanation()->text().startsWith(u"直した文に、元の言葉がそのまま残っています。"_s));
    QTest::mouseClick(window->backButton(), Qt::LeftButton);
    EXPECT_EQ(window->screen(), Screen::Editing);

    ASSERT_TRUE(QDir().mkpath(dictionary.storePath())); // nothing can be written there
    lastInserted = u"今日はベスカロで入力"_s;
    window->hide();
    window->show(); // shown again: starts over on the latest dictation
    settle();
    EXPECT_EQ(window->editor()->toPlainText(), u"今日はベスカロで入力"_s);
    correctAndExtract(*window, u"今日はVeskaroで入力"_s);
    QTest::mouseClick(window->registerButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(window->screen(), Screen::Done);
    EXPECT_EQ(window->doneHeading()->text(), u"⚠ 登録できませんでした"_s);
    EXPECT_NE(window->doneHeading()->text(), u"✓ 学習が完了しました"_s);
    EXPECT_TRUE(window->doneMessage()->text().startsWith(u"登録に失敗しました: "_s));
}

// Esc, Ctrl+W and Ctrl+Q close every window of the program, and with this
// one a correction being typed. While one holds text the window stays with
// it; unchanged, the keys close it as any other window.
TEST_F(CorrectionLearnerWindowTest, TheCloseKeysKeepATypedCorrection)
{
    lastInserted = u"今日はベスカロで入力"_s;
    auto window = make();
    TrayIcon::addCloseKeys(*window);
    struct Row {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Row rows[] = {
        {"Esc", Qt::Key_Escape, Qt::NoModifier},
        {"Ctrl+W", Qt::Key_W, Qt::ControlModifier},
        {"Ctrl+Q", Qt::Key_Q, Qt::ControlModifier},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        open(*window);
        ASSERT_TRUE(window->isVisible());
        QPlainTextEdit* editor = window->editor();
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        // With the accessibility bus on, Qt's bridge holds every key until the
        // registry answers over D-Bus and only then delivers it: wait for the
        // keys, and for one typed after the close key.
        QTest::keyClicks(editor, u"Veskaro"_s);
        ASSERT_TRUE(testing::waitFor([&] { return editor->toPlainText().endsWith(u"Veskaro"_s); }));
        QTest::keyClick(window->windowHandle(), row.key, row.modifiers);
        QTest::keyClicks(editor, u"!"_s);
        ASSERT_TRUE(testing::waitFor([&] { return editor->toPlainText().endsWith(u"!"_s); }));
        settle();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->model().correctedText(), u"今日はベスカロで入力Veskaro!"_s);

        // Nothing typed that would be lost: the window closes.
        editor->setPlainText(*lastInserted);
        QTest::keyClick(window->windowHandle(), row.key, row.modifiers);
        EXPECT_TRUE(testing::waitFor([&] { return !window->isVisible(); }));
    }
}

} // namespace
} // namespace veskaro
