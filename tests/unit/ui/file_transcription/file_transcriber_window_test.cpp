// SPDX-License-Identifier: MIT
// The file-transcriber window rendered on the X server in each state of the
// flow, checked against what each page must show, with a screenshot of each;
// and opened as the program opens it, over the controller, while the
// settings change.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include <QFile>
#include <QTemporaryDir>

#include "app/controller/app_controller.h"
#include "app/file_transcription/file_transcription_flow.h"
#include "app/history/history_repair_sweep.h"
#include "core/dictionary/regex_guard.h"
#include "core/kit/clock.h"
#include "core/kit/dates.h"
#include "core/kit/user_content_notifications.h"
#include "core/meetings/meeting_summarizer.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"
#include "core/shell/key_ring.h"
#include "platform/testing/fake_audio_file_decoder.h"
#include "platform/testing/fake_pasteboard.h"
#include "platform/testing/fake_secret_store.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/http_test_server.h"
#include "support/program_engines.h"
#include "support/program_settings.h"
#include "support/screenshot.h"
#include "support/scripted_recogniser.h"
#include "support/wait.h"
#include "ui/common/app_scenes.h"
#include "ui/common/scene_registry.h"
#include "ui/file_transcription/file_transcriber_window.h"
#include "ui/file_transcription/file_transcription_dialogs.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using Kind = FileTranscriptionState::Kind;

const QString kAnswer = QStringLiteral("話者1: 来週の予定を決めます。\n話者2: 火曜日でお願いします。");

// The test's clock, counting the handles of scheduled calls that their
// holder still keeps: a handle kept after its call has run is a leak.
class HeldCallsClock final : public Clock {
public:
    explicit HeldCallsClock(Clock& inner) : m_inner(inner) {}
    QDateTime now() const override { return m_inner.now(); }
    std::chrono::nanoseconds monotonic() const override { return m_inner.monotonic(); }
    std::unique_ptr<ScheduledCall> schedule(Duration delay, std::function<void()> callback) override
    {
        return std::make_unique<Held>(m_inner.schedule(delay, std::move(callback)), m_held);
    }
    [[nodiscard]] int held() const { return m_held; }

private:
    struct Held final : ScheduledCall {
        Held(std::unique_ptr<ScheduledCall> inner, int& count) : call(std::move(inner)), held(count) { ++held; }
        ~Held() override { --held; }
        void cancel() override { call->cancel(); }
        std::unique_ptr<ScheduledCall> call;
        int& held;
    };
    Clock& m_inner;
    int m_held = 0;
};

class FileTranscriberWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeAudioFileDecoder::File file;
        file.sampleRate = 16000;
        file.channels = {std::vector<float>(16000, 0.1f)};
        decoder.addFile(kFile, file);
        // The device answers after a long while; the cloud tells speakers apart.
        engine.standing = {kAnswer, 10'000s};
        recognisers.add(std::make_unique<ElevenLabsRecogniser>(nullptr, [] { return true; }));
        FileTranscriptionServices s;
        s.clock = &clock;
        s.recognisers = &recognisers.registry;
        s.decoder = &decoder;
        s.settings = [this] { return settings; };
        s.setSeparateSpeakers = [this](bool on) { settings.separateSpeakers = on; };
        s.summarizerKeyStored = [this] { return anthropicKey; };
        s.chooseSaveFile = [this](const QString& name) {
            suggested << name;
            return std::optional<QString>();
        };
        s.log = [](const QString&) {};
        flow = std::make_unique<FileTranscriptionFlow>(s);
        window = std::make_unique<FileTranscriberWindow>(*flow, windowClock, pasteboard);
        window->show();
        QApplication::processEvents();
    }

    QPushButton* button(const QString& text) const
    {
        for (auto* b : window->pages()->currentWidget()->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    bool showsText(const QString& text) const
    {
        for (auto* l : window->pages()->currentWidget()->findChildren<QLabel*>())
            if (l->isVisible() && l->text().contains(text))
                return true;
        return false;
    }
    void render() { QApplication::processEvents(); }

    const QString kFile = QStringLiteral("/recordings/定例会議.m4a");
    VirtualClock clock;
    HeldCallsClock windowClock{clock};
    // At the default size, enlarged and shrunk, every text of the page is
    // whole: a wrapped text is as tall as its lines need and overlaps nothing.
    void expectEveryTextWhole()
    {
        for (const QSize size : {QSize(640, 520), QSize(1100, 700), QSize(520, 400)}) {
            SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
            window->resize(size);
            render();
            QList<QWidget*> shown;
            for (QWidget* w : window->pages()->currentWidget()->findChildren<QWidget*>()) {
                if (w->isVisible() && (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)))
                    shown << w;
            }
            ASSERT_GE(shown.size(), 3);
            for (QWidget* w : shown) {
                if (auto* l = qobject_cast<QLabel*>(w); l && l->wordWrap() && !l->text().isEmpty()) {
                    EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->text().toStdString();
                }
                const QRect a(w->mapTo(window.get(), QPoint(0, 0)), w->size());
                EXPECT_TRUE(window->rect().contains(a)) << "inside the window";
                for (QWidget* other : shown) {
                    if (other == w)
                        continue;
                    const QRect b(other->mapTo(window.get(), QPoint(0, 0)), other->size());
                    EXPECT_FALSE(a.intersects(b)) << "overlap";
                }
            }
        }
        window->resize(640, 520);
        render();
    }

    FakeAudioFileDecoder decoder;
    FakePasteboard pasteboard;
    testing::ScriptedRecognisers recognisers{clock};
    testing::ScriptedRecogniser& engine = recognisers.onDevice;
    FileTranscriptionSettings settings{EngineKind::OnDevice, false, true, false, false};
    bool anthropicKey = true;
    QStringList suggested;
    std::unique_ptr<FileTranscriptionFlow> flow;
    std::unique_ptr<FileTranscriberWindow> window;
};

TEST_F(FileTranscriberWindowTest, IdleShowsTheSpeakerChoiceOnlyWithTheCloudEngine)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("音声ファイルの文字起こし"));
    EXPECT_TRUE(showsText(QStringLiteral("音声ファイル（m4a・wav・mp3 など）を文字起こしします")));
    EXPECT_FALSE(showsText(QStringLiteral("※ クラウド認識を選択中です")));
    EXPECT_TRUE(button(QStringLiteral("ファイルを選ぶ…"))->isDefault());

    settings.effectiveEngine = ElevenLabsRecogniser::kind;
    flow->settingsDidChange();
    render();
    EXPECT_TRUE(showsText(QStringLiteral("※ クラウド認識を選択中です。長時間の音声はトークンを多く消費します")));
    auto* check = window->pages()->currentWidget()->findChild<QCheckBox*>();
    ASSERT_TRUE(check && check->isVisible());
    EXPECT_EQ(check->text(), QStringLiteral("話者を分ける（会議などで発言者ごとに書き分ける）"));
    check->click();
    EXPECT_TRUE(settings.separateSpeakers);
    expectEveryTextWhole();
    test::saveScreenshot(*window, QStringLiteral("file-transcriber-idle"));
}

TEST_F(FileTranscriberWindowTest, RunningCountsMinutesPastAnHourAndCancels)
{
    flow->startFileTranscription(kFile);
    render();
    EXPECT_EQ(window->pages()->currentIndex(), 1);
    EXPECT_TRUE(showsText(QStringLiteral("定例会議.m4a")));
    EXPECT_TRUE(showsText(QStringLiteral("文字起こし中… 0:00")));
    clock.advance(75min + 3s);
    render();
    EXPECT_TRUE(showsText(QStringLiteral("文字起こし中… 75:03")));
    test::saveScreenshot(*window, QStringLiteral("file-transcriber-running"));
    ASSERT_TRUE(button(QStringLiteral("中止")));
    button(QStringLiteral("中止"))->click();
    EXPECT_EQ(flow->state().kind, Kind::Idle);
    EXPECT_EQ(window->pages()->currentIndex(), 0);
}

TEST_F(FileTranscriberWindowTest, DoneEditsCopiesAndSendsTheEditedTextForMinutes)
{
    engine.standing.takes = 1s;
    flow->startFileTranscription(kFile);
    clock.advance(2s);
    render();
    ASSERT_EQ(flow->state().kind, Kind::Done);
    EXPECT_EQ(window->transcriptEditor()->toPlainText(), kAnswer);
    EXPECT_TRUE(showsText(QStringLiteral("33 文字")));
    test::saveScreenshot(*window, QStringLiteral("file-transcriber-done"));

    // Two copies within 1.5 s: the label returns 1.5 s after the first.
    button(QStringLiteral("コピー"))->click();
    clock.advance(1s);
    ASSERT_TRUE(button(QStringLiteral("コピーしました")));
    button(QStringLiteral("コピーしました"))->click();
    clock.advance(500ms);
    EXPECT_TRUE(button(QStringLiteral("コピー")));
    EXPECT_EQ(pasteboard.text(), kAnswer);
    clock.advance(1s);
    EXPECT_EQ(windowClock.held(), 0) << "no handle is kept for a reset that has run";

    button(QStringLiteral("テキストで保存…"))->click();
    EXPECT_EQ(suggested, QStringList{QStringLiteral("定例会議.txt")});

    // Without the key the button is disabled and says why.
    anthropicKey = false;
    flow->settingsDidChange();
    render();
    EXPECT_FALSE(button(QStringLiteral("議事録にまとめる"))->isEnabled());
    EXPECT_EQ(button(QStringLiteral("議事録にまとめる"))->toolTip(), QStringLiteral("Anthropic の APIキーが未登録のため使えません"));
    // …where the user looks, not only on hovering over a greyed button, with where to register the key.
    EXPECT_TRUE(showsText(QStringLiteral("「議事録にまとめる」: Anthropic の APIキーが未登録のため使えません（設定 → 上級設定 で登録できます）")));
    anthropicKey = true;
    flow->settingsDidChange();
    render();
    EXPECT_FALSE(showsText(QStringLiteral("「議事録にまとめる」: Anthropic の APIキーが未登録のため使えません（設定 → 上級設定 で登録できます）")));

    // Dictations keep text on the device: the confirmation comes first.
    window->transcriptEditor()->setPlainText(QStringLiteral("編集した全文"));
    int asked = 0;
    window->confirmSummarize = [&] { return ++asked > 1; };
    button(QStringLiteral("議事録にまとめる"))->click();
    EXPECT_EQ(flow->state().kind, Kind::Done) << "キャンセル leaves everything as it was";
    EXPECT_EQ(window->transcriptEditor()->toPlainText(), QStringLiteral("編集した全文"));
}

TEST_F(FileTranscriberWindowTest, SummaryPagesAndTheWayBackKeepTheEditedTranscript)
{
    testing::HttpTestServer server;
    FakeSecretStore store;
    KeyRing keyRing(&store);
    store.put(KeyRing::kAnthropicService, KeyRing::kAccount, "claude-key");
    QFile minutes(QStringLiteral(VESKARO_TEST_DATA_DIR "/file_transcription/messages_200_minutes.json"));
    ASSERT_TRUE(minutes.open(QIODevice::ReadOnly));
    server.script("POST", QStringLiteral("/v1/messages"),
                  {testing::HttpTestServer::hold(testing::HttpTestServer::answer(200, minutes.readAll()))});
    MeetingSummarizer summarizer(QStringLiteral("claude-haiku-5-5"), clock, &keyRing, QUrl(server.url(QStringLiteral("/v1/messages"))));
    FileTranscriptionServices s;
    s.clock = &clock;
    s.recognisers = &recognisers.registry;
    s.decoder = &decoder;
    s.summarizer = &summarizer;
    s.settings = [] { return FileTranscriptionSettings{EngineKind::OnDevice, false, true, false, true, true}; };
    FileTranscriptionFlow cloudFlow(s);
    FileTranscriberWindow w(cloudFlow, clock, pasteboard);
    w.show();
    w.confirmSummarize = [] {
        ADD_FAILURE() << "dictations already send text: no confirmation";
        return false;
    };
    cloudFlow.returnToTranscript(QStringLiteral("定例会議.m4a"), QStringLiteral("元の全文"));
    render();
    w.transcriptEditor()->setPlainText(QStringLiteral("編集した全文"));
    auto find = [&w](const QString& text) -> QPushButton* {
        for (auto* b : w.pages()->currentWidget()->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    };
    find(QStringLiteral("議事録にまとめる"))->click();
    ASSERT_EQ(cloudFlow.state().kind, Kind::Summarizing);
    clock.advance(65s);
    render();
    EXPECT_EQ(w.pages()->currentIndex(), 3);
    bool elapsedShown = false;
    for (auto* l : w.pages()->currentWidget()->findChildren<QLabel*>())
        elapsedShown = elapsedShown || l->text() == QStringLiteral("議事録を作成中… 1:05");
    EXPECT_TRUE(elapsedShown);
    test::saveScreenshot(w, QStringLiteral("file-transcriber-summarizing"));

    ASSERT_TRUE(testing::waitFor([&] { return server.heldCount() == 1; }));
    server.releaseHeld();
    ASSERT_TRUE(testing::waitFor([&] { return cloudFlow.state().kind == Kind::Summarized; }));
    render();
    EXPECT_EQ(w.pages()->currentIndex(), 4);
    EXPECT_EQ(w.summaryEditor()->toPlainText(), QStringLiteral("【概要】予算の確認\n【決定事項】・予算案を了承"));
    bool headingShown = false;
    for (auto* l : w.pages()->currentWidget()->findChildren<QLabel*>())
        headingShown = headingShown || l->text() == QStringLiteral("議事録: 定例会議.m4a");
    EXPECT_TRUE(headingShown);
    test::saveScreenshot(w, QStringLiteral("file-transcriber-summarized"));

    find(QStringLiteral("文字起こしに戻る"))->click();
    render();
    EXPECT_EQ(w.pages()->currentIndex(), 2);
    EXPECT_EQ(w.transcriptEditor()->toPlainText(), QStringLiteral("編集した全文"));
    server.stop();
}

TEST_F(FileTranscriberWindowTest, FailedShowsTheMessageAndADroppedFileStartsARun)
{
    decoder.addFile(QStringLiteral("/x/silent.wav"), {});
    flow->startFileTranscription(QStringLiteral("/x/missing.wav"));
    render();
    EXPECT_EQ(window->pages()->currentIndex(), 5);
    EXPECT_TRUE(showsText(QStringLiteral("文字起こしできませんでした")));
    EXPECT_TRUE(showsText(FileTranscriptionFlow::noSoundMessage));
    EXPECT_TRUE(button(QStringLiteral("別のファイルを選ぶ…")));
    test::saveScreenshot(*window, QStringLiteral("file-transcriber-failed"));

    expectEveryTextWhole();
    window->resize(640, 520);
    render();

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(kFile)});
    EXPECT_TRUE(window->openDropped(data));
    EXPECT_EQ(flow->state().kind, Kind::Running);
    EXPECT_EQ(flow->state().fileName, QStringLiteral("定例会議.m4a"));
}

// The window as the program opens it, over the controller: what it shows
// follows every setting and key changed while it is open, without being
// opened again.
class FileTranscriberWindowOverTheControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ControllerServices s;
        s.defaults = &defaults;
        s.clock = &clock;
        s.userContent = &userContent;
        s.regexGuard = &regexGuard;
        s.historyFolder = dir.filePath(QStringLiteral("history"));
        s.dictionaryPath = dir.filePath(QStringLiteral("dictionary.json"));
        s.snippetsPath = dir.filePath(QStringLiteral("snippets.json"));
        s.runInBackground = [](std::function<void()>) {};
        s.teaserExecutor = [](auto, auto done) { done(std::nullopt); };
        // The key ring as the program's: asked, not remembered.
        s.keyRing = &keyRing;
        s.claudeKeyPresent = [this] { return keyRing.exists(KeyRing::kAnthropicService, KeyRing::kAccount); };
        programEngines.handTo(s);
        programSettings.handTo(s);
        controller = std::make_unique<AppController>(s);

        AppSceneServices scene;
        scene.controller = controller.get();
        scene.clock = &clock;
        scene.defaults = &defaults;
        scene.pasteboard = &pasteboard;
        scene.keyRing = &keyRing;
        scene.regexGuard = &regexGuard;
        scene.historyRepairSweep = &sweep;
        registerAppScenes(scenes, scene);
        window = qobject_cast<FileTranscriberWindow*>(scenes.open(FileTranscriberWindow::sceneId));
        ASSERT_NE(window, nullptr);
        QApplication::processEvents();
    }

    AppSettings& settings() { return controller->settings(); }
    QWidget* page() const { return window->pages()->currentWidget(); }
    bool shows(const QString& text) const
    {
        for (auto* l : page()->findChildren<QLabel*>())
            if (l->isVisible() && l->text().contains(text))
                return true;
        return false;
    }
    QPushButton* button(const QString& text) const
    {
        for (auto* b : page()->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

    QTemporaryDir dir;
    VirtualClock clock;
    RegexGuard regexGuard{clock};
    FakeUserDefaults defaults;
    UserContentNotifications userContent;
    FakeSecretStore secrets;
    KeyRing keyRing{&secrets};
    FakePasteboard pasteboard;
    HistoryRepairSweep sweep;
    testing::ProgramEngines programEngines{
        nullptr, [this] { return keyRing.exists(KeyRing::kElevenLabsService, KeyRing::kAccount); }};
    testing::ProgramSettings programSettings;
    std::unique_ptr<AppController> controller;
    SceneRegistry scenes; // before the controller goes, its windows go
    FileTranscriberWindow* window = nullptr;
};

TEST_F(FileTranscriberWindowOverTheControllerTest, TheCloudWarningAndTheSpeakerChoiceFollowTheEngineAndPrivacyMode)
{
    const QString warning = QStringLiteral("※ クラウド認識を選択中です");
    struct Row {
        const char* name;
        std::function<void()> change;
        bool cloudShown;
        bool speakersChecked;
    };
    const Row rows[] = {
        {"the cloud engine chosen", [&] { settings().setEngineKind(ElevenLabsRecogniser::kind); }, true, false},
        {"privacy mode on keeps files on the device", [&] { settings().setFullyOnDevice(true); }, false, false},
        {"privacy mode off", [&] { settings().setFullyOnDevice(false); }, true, false},
        {"speakers asked for from elsewhere", [&] { settings().setSeparateSpeakers(true); }, true, true},
        {"the device chosen again", [&] { settings().setEngineKind(EngineKind::OnDevice); }, false, true},
    };
    ASSERT_EQ(window->pages()->currentIndex(), 0);
    EXPECT_FALSE(shows(warning));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.change();
        QApplication::processEvents();
        EXPECT_EQ(shows(warning), row.cloudShown);
        auto* check = page()->findChild<QCheckBox*>();
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->isVisible(), row.cloudShown);
        EXPECT_EQ(check->isChecked(), row.speakersChecked);
    }
}

TEST_F(FileTranscriberWindowOverTheControllerTest, MinutesFollowTheKeyAndPrivacyMode)
{
    const QString noKey = QStringLiteral("Anthropic の APIキーが未登録のため使えません");
    const QString place = QStringLiteral("（設定 → 上級設定 で登録できます）");
    const QString privacy = QStringLiteral("プライバシーモード中は使えません（議事録まとめは Claude が必要）");
    const QString offered = QStringLiteral("文字起こしの全文を Claude へ送信し、要点・決定事項・TODO に整理します");
    struct Row {
        const char* name;
        std::function<void()> change;
        std::optional<QString> reason; // none: the button works
    };
    const Row rows[] = {
        {"a key saved in the settings",
         [&] { ASSERT_EQ(keyRing.save(QStringLiteral("sk-ant-test"), KeyRing::kAnthropicService, KeyRing::kAccount),
                         KeyRing::Status::Success); },
         std::nullopt},
        {"privacy mode on", [&] { settings().setFullyOnDevice(true); }, privacy},
        {"privacy mode off", [&] { settings().setFullyOnDevice(false); }, std::nullopt},
        {"the key removed",
         [&] { ASSERT_EQ(keyRing.deleteItem(KeyRing::kAnthropicService, KeyRing::kAccount), KeyRing::Status::Success); },
         noKey},
    };
    controller->fileTranscriptionFlow().returnToTranscript(QStringLiteral("定例会議.m4a"), QStringLiteral("本日の議題です。"));
    QApplication::processEvents();
    ASSERT_EQ(window->pages()->currentIndex(), 2);
    window->transcriptEditor()->setPlainText(QStringLiteral("編集した本文です。"));
    ASSERT_NE(button(QStringLiteral("議事録にまとめる")), nullptr);
    EXPECT_FALSE(button(QStringLiteral("議事録にまとめる"))->isEnabled());
    EXPECT_TRUE(shows(noKey));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.change();
        QApplication::processEvents();
        QPushButton* summarize = button(QStringLiteral("議事録にまとめる"));
        EXPECT_EQ(summarize->isEnabled(), !row.reason);
        EXPECT_EQ(summarize->toolTip(), row.reason.value_or(offered));
        EXPECT_EQ(shows(QStringLiteral("「議事録にまとめる」: ")), row.reason.has_value());
        if (row.reason) {
            EXPECT_TRUE(shows(*row.reason));
        }
        EXPECT_EQ(shows(place), row.reason == noKey) << "where to register goes only with the missing key";
    }
    EXPECT_EQ(window->transcriptEditor()->toPlainText(), QStringLiteral("編集した本文です。")) << "the edits stay";
}

// The chooser the window's "ファイルを選ぶ…" opens says what to choose, as
// the import panels do. Answered from inside its own loop, as a user would.
TEST(FileTranscriptionChooser, SaysWhatToChoose)
{
    QWidget owner;
    owner.show();
    FileTranscriptionServices services;
    FileTranscriptionDialogs::install(services, [&owner] { return &owner; });
    QString title;
    QStringList texts;
    int tries = 0;
    std::function<void()> answer = [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog && ++tries < 500) {
            QTimer::singleShot(10, answer);
            return;
        }
        if (dialog) {
            title = dialog->windowTitle();
            for (QLabel* label : dialog->findChildren<QLabel*>()) {
                if (label->isVisible())
                    texts << label->text();
            }
        }
        // Never left open, whatever was found.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                d->reject();
        }
    };
    QTimer::singleShot(0, answer);
    EXPECT_EQ(services.chooseAudioFile(), std::nullopt);
    EXPECT_EQ(title, QStringLiteral("音声ファイルを文字起こし"));
    EXPECT_TRUE(texts.contains(QStringLiteral("音声ファイル（m4a・wav・mp3 など）を選んでください")))
        << texts.join(u'|').toStdString();
}

TEST(FileTranscriberWindowNames, SuggestedNamesDropOnlyTheLastExtension)
{
    struct Row {
        QString file, suffix, expected;
    };
    const Row rows[] = {
        {QStringLiteral("会議.m4a"), QStringLiteral(".txt"), QStringLiteral("会議.txt")},
        {QStringLiteral("会議.m4a"), QStringLiteral(" 議事録.txt"), QStringLiteral("会議 議事録.txt")},
        {QStringLiteral("v1.2.mp3"), QStringLiteral(".txt"), QStringLiteral("v1.2.txt")},
        {QStringLiteral("拡張子なし"), QStringLiteral(".txt"), QStringLiteral("拡張子なし.txt")},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FileTranscriberWindow::suggestedName(row.file, row.suffix), row.expected) << row.file.toStdString();
    const QDateTime start(QDate(2026, 1, 1), QTime(9, 0), veskaro::dates::kUtc);
    EXPECT_EQ(FileTranscriberWindow::elapsedText(start, start.addSecs(75 * 60 + 3)), QStringLiteral("75:03"));
    EXPECT_EQ(FileTranscriberWindow::elapsedText(start, start.addSecs(-5)), QStringLiteral("0:00"));
}

} // namespace
} // namespace veskaro
