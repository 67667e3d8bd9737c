// SPDX-License-Identifier: MIT
// The settings window rendered on the X server of the test session, over a
// controller built from test doubles; the key ring test uses the session's
// real gnome-keyring.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QDialog>
#include <QGuiApplication>
#include <QGroupBox>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QTimer>

#include "app/help/help_navigator.h"
#include "app/settings/advanced_settings_model.h"
#include "app/settings/app_settings.h"
#include "app/settings/formatting_settings_model.h"
#include "app/settings/settings_fixture.h"
#include "app/speech_models/speech_model_manager.h"
#include "core/formatting/on_device_formatter.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"
#include "core/shell/key_ring.h"
#include "platform/linux/dbus/qtkeychain_secret_store.h"
#include "platform/testing/fake_on_device_language_model.h"
#include "support/http_test_server.h"
#include "support/screenshot.h"
#include "support/secret_service.h"
#include "ui/common/control_input_policy.h"
#include "ui/common/veskaro_style.h"
#include "ui/help/help_link_row.h"
#include "ui/settings/settings_window.h"
#include "ui/speech_models/speech_model_list.h"
#include "ui/tray/tray_icon.h"

namespace veskaro::testing {
namespace {

using namespace Qt::StringLiterals;

class SettingsWindowTest : public SettingsTest {
protected:
    SettingsWindow& open()
    {
        AppController& c = makeController();
        SettingsWindowServices s;
        s.controller = &c;
        s.helpNavigator = &help;
        s.openWindow = [this](const QString& id) { opened << id; };
        s.general.runningApplications = [] {
            return QList<RunningApplication>{{u"org.mozilla.firefox"_s, u"Firefox"_s}, {u"jp.naver.line"_s, u"LINE"_s}};
        };
        s.general.syncOversized = [] { return true; };
        s.general.sendFeedback = [this] { feedback(); };
        s.general.copyFeedbackText = [] {};
        s.onDeviceUnavailableText = [] { return std::optional(QStringLiteral("オンデバイス言語モデルが利用できません")); };
        s.speechModels = speechModels.get();
        s.localModel = localModel;
        s.keyRing = controllerKeyRing;
        window = std::make_unique<SettingsWindow>(s);
        window->show();
        settle();
        return *window;
    }
    static void settle() { veskaro::testing::waitFor([] { return false; }, 30); }

    template <class W>
    static W* find(QWidget* root, const QString& text)
    {
        for (W* w : root->findChildren<W*>()) {
            if (w->text() == text)
                return w;
        }
        return nullptr;
    }
    static bool shownText(QWidget* root, const QString& text)
    {
        for (QLabel* l : root->findChildren<QLabel*>()) {
            if (l->text() == text && l->isVisible())
                return true;
        }
        return false;
    }
    static bool shownTextStarting(QWidget* root, const QString& prefix)
    {
        for (QLabel* l : root->findChildren<QLabel*>()) {
            if (l->text().startsWith(prefix) && l->isVisible())
                return true;
        }
        return false;
    }
    void showPage(SettingsSection s)
    {
        QListWidget* bar = window->sidebar();
        const QRect r = bar->visualItemRect(bar->item(int(s)));
        QTest::mouseClick(bar->viewport(), Qt::LeftButton, {}, r.center());
        settle();
    }

    QNetworkAccessManager network;
    // The settings a model manager keeps its choice in; the program's are
    // the controller's, which these tests make when the window opens.
    AppSettings modelSettings{{.defaults = &defaults, .clock = &clock}};
    std::unique_ptr<SpeechModelManager> speechModels;
    HelpNavigator help;
    QStringList opened;
    std::function<void()> feedback = [] {};
    OnDeviceLanguageModel* localModel = nullptr;
    std::unique_ptr<SettingsWindow> window;
};

TEST_F(SettingsWindowTest, OpensOnGeneralWithTheSixSectionsInOrder)
{
    SettingsWindow& w = open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Veskaro 設定"));
    EXPECT_EQ(w.size(), QSize(760, 560));
    EXPECT_EQ(w.minimumSize(), QSize(720, 480));
    QStringList titles;
    for (int i = 0; i < w.sidebar()->count(); ++i)
        titles << w.sidebar()->item(i)->text();
    EXPECT_EQ(titles, (QStringList{u"一般"_s, u"認識"_s, u"整形"_s, u"上級設定"_s, u"ショートカット"_s, u"プライバシー"_s}));
    EXPECT_EQ(w.selection(), SettingsSection::General);
    EXPECT_EQ(w.currentPage(), w.page(SettingsSection::General));
    EXPECT_GE(w.sidebar()->width(), 170);
    EXPECT_LE(w.sidebar()->width(), 240);

    // The sidebar cannot be dragged wider than 240 or narrower than 170.
    w.splitter()->setSizes({600, 160});
    settle();
    EXPECT_EQ(w.sidebar()->width(), 240);
    w.splitter()->setSizes({10, 750});
    settle();
    EXPECT_EQ(w.sidebar()->width(), 170);

    showPage(SettingsSection::Shortcuts);
    EXPECT_EQ(w.currentPage(), w.page(SettingsSection::Shortcuts));
    w.select(std::nullopt); // a cleared selection shows the General page
    EXPECT_EQ(w.currentPage(), w.page(SettingsSection::General));
}

TEST_F(SettingsWindowTest, GeneralPageShowsAndHidesItsRowsAndBindsBothWays)
{
    SettingsWindow& w = open();
    QWidget* page = w.page(SettingsSection::General);
    AppController& c = *controller;
    const QString wirelessHint = QStringLiteral("「録音中の波形パネル」がオフのあいだは、合図として音を鳴らします。");
    EXPECT_FALSE(shownText(page, wirelessHint));
    EXPECT_TRUE(find<QCheckBox>(page, QStringLiteral("認識中のテキストを表示（下書きは端末内で作ります）"))->isVisible());
    test::saveScreenshot(w, QStringLiteral("settings-general"));

    // A click on the panel switch writes the controller; the page follows.
    find<QCheckBox>(page, QStringLiteral("録音中の波形パネル"))->click();
    settle();
    EXPECT_FALSE(c.settings().waveformPanelEnabled());
    EXPECT_TRUE(shownText(page, wirelessHint));
    EXPECT_FALSE(find<QCheckBox>(page, QStringLiteral("認識中のテキストを表示（下書きは端末内で作ります）"))->isVisible());
    // A change made elsewhere shows at once.
    c.settings().setFeedbackSoundsEnabled(false);
    settle();
    EXPECT_FALSE(find<QCheckBox>(page, QStringLiteral("開始・終了の効果音"))->isChecked());
    EXPECT_FALSE(shownText(page, wirelessHint));

    // Sync size warning only while sync is on.
    const QString sizeWarning = QStringLiteral("⚠️ 辞書などが大きすぎて同期フォルダに収まりません（上限 約1MB）。増えた分は同期されません。");
    EXPECT_FALSE(shownText(page, sizeWarning));
    find<QCheckBox>(page, QStringLiteral("同期フォルダで同期"))->click();
    settle();
    EXPECT_TRUE(c.settings().cloudSyncEnabled());
    EXPECT_TRUE(shownText(page, sizeWarning));

    // The menu's arrow has room beside the label instead of lying over it.
    QPushButton* addApp = find<QPushButton>(page, QStringLiteral("アプリを追加"));
    ASSERT_TRUE(addApp);
    ASSERT_TRUE(addApp->menu());
    const int labelWidth = addApp->fontMetrics().horizontalAdvance(addApp->text());
    const int arrowWidth = addApp->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, addApp);
    EXPECT_GE(addApp->width(), labelWidth + arrowWidth + 8) << "label " << labelWidth << ", arrow " << arrowWidth;
    EXPECT_LT(addApp->width(), page->width() / 2) << "a button, not a bar across the page";

    // An application added from the list gets a row with u"外す"_s.
    c.settings().addUnverifiedPasteApp(QStringLiteral("jp.naver.line"));
    settle();
    EXPECT_TRUE(shownText(page, QStringLiteral("LINE")));
    find<QPushButton>(page, QStringLiteral("外す"))->click();
    settle();
    EXPECT_TRUE(c.settings().unverifiedPasteAppIds().isEmpty());
    EXPECT_FALSE(shownText(page, QStringLiteral("LINE")));
}

TEST_F(SettingsWindowTest, ASecondClickInsideTheFeedbackDialogDoesNotStartItAgain)
{
    SettingsWindow& w = open();
    QPushButton* send = find<QPushButton>(w.page(SettingsSection::General), QStringLiteral("ご意見・不具合を送る…"));
    ASSERT_NE(send, nullptr);
    int runs = 0;
    feedback = [&] {
        ++runs;
        QDialog dialog(&w);
        dialog.setModal(true);
        // The user clicks the button again while the dialog's own loop runs.
        QTimer::singleShot(50, &dialog, [&] {
            send->click();
            dialog.accept();
        });
        dialog.exec();
    };
    send->click();
    EXPECT_EQ(runs, 1);
    send->click();
    EXPECT_EQ(runs, 2);
}

TEST_F(SettingsWindowTest, EveryPageRendersItsState)
{
    SettingsWindow& w = open();
    AppController& c = *controller;

    // The chosen microphone is unplugged; the page shows it at its next rendering.
    audioInput.setDevices({{1, QStringLiteral("usb-mic"), QStringLiteral("USB マイク")},
                           {2, QStringLiteral("builtin"), QStringLiteral("内蔵マイク")}},
                          QStringLiteral("builtin"));
    c.settings().setMicrophoneUID(QStringLiteral("usb-mic"));
    audioInput.setDevices({{2, QStringLiteral("builtin"), QStringLiteral("内蔵マイク")}}, QStringLiteral("builtin"));
    showPage(SettingsSection::Recognition);
    QWidget* recognition = w.page(SettingsSection::Recognition);
    EXPECT_FALSE(shownText(recognition, QStringLiteral("⚠ 選択したマイクが見つかりません → システム標準で録音します")));
    c.settings().setDeepContextEnabled(true);
    settle();
    EXPECT_TRUE(shownText(recognition, QStringLiteral("⚠ 選択したマイクが見つかりません → システム標準で録音します")));
    auto* microphone = recognition->findChild<QComboBox*>();
    EXPECT_EQ(microphone->currentText(), QStringLiteral("USB マイク（未接続）"));
    EXPECT_EQ(microphone->itemText(0), QStringLiteral("システム標準（内蔵マイク）"));
    EXPECT_TRUE(find<QCheckBox>(recognition, QStringLiteral("ディープコンテキスト（画面の文脈で精度向上）"))->isVisible());
    test::saveScreenshot(w, QStringLiteral("settings-recognition"));

    showPage(SettingsSection::Formatting);
    QWidget* formatting = w.page(SettingsSection::Formatting);
    auto* mode = formatting->findChild<QComboBox*>();
    EXPECT_EQ(mode->count(), 9);
    EXPECT_EQ(mode->currentData().toString(), c.settings().selectedModeID());
    EXPECT_TRUE(shownText(formatting, QStringLiteral("⚠ オンデバイス言語モデルが利用できません → 整形はスキップされます")));
    test::saveScreenshot(w, QStringLiteral("settings-formatting"));
    find<QPushButton>(formatting, QStringLiteral("カスタムモードを編集…"))->click();
    EXPECT_EQ(opened, QStringList{u"custom-modes-editor"_s});

    showPage(SettingsSection::Shortcuts);
    QWidget* shortcuts = w.page(SettingsSection::Shortcuts);
    EXPECT_FALSE(find<QPushButton>(shortcuts, QStringLiteral("キーを押して登録…（現在: 右Ctrl）"))->isVisible());
    // Ctrl+Shift+V, the last choice, chosen from the keyboard: the warning of
    // what it takes from terminals and browsers stands beside it until the
    // choice goes back to none.
    auto* copyLatest = qobject_cast<QComboBox*>(find<QLabel>(shortcuts, QStringLiteral("いちばん新しい履歴をコピーするキー"))->buddy());
    ASSERT_NE(copyLatest, nullptr);
    EXPECT_EQ(copyLatest->currentText(), QStringLiteral("使わない"));
    const QString pasteKeyWarning = QStringLiteral("⚠ Ctrl+Shift+V は端末の貼り付けキーで、");
    EXPECT_FALSE(shownTextStarting(shortcuts, pasteKeyWarning));
    copyLatest->setFocus();
    QTest::keyClick(copyLatest, Qt::Key_End);
    settle();
    EXPECT_EQ(c.settings().copyLatestHotkey(), CopyLatestHotkey::ControlShiftV);
    EXPECT_TRUE(shownTextStarting(shortcuts, pasteKeyWarning));
    QTest::keyClick(copyLatest, Qt::Key_Home);
    settle();
    EXPECT_EQ(c.settings().copyLatestHotkey(), CopyLatestHotkey::Off);
    EXPECT_FALSE(shownTextStarting(shortcuts, pasteKeyWarning));
    find<QCheckBox>(shortcuts, QStringLiteral("長押しで録音（Push-to-Talk）"))->click();
    settle();
    EXPECT_TRUE(c.settings().pushToTalkEnabled());
    // fn never reaches Linux: not offered, and the page says why.
    QComboBox* pushToTalkKey = nullptr;
    for (auto* box : shortcuts->findChildren<QComboBox*>())
        if (box->currentData() == int(PushToTalkKey::RightControl))
            pushToTalkKey = box;
    ASSERT_NE(pushToTalkKey, nullptr);
    EXPECT_EQ(pushToTalkKey->count(), 8);
    EXPECT_EQ(pushToTalkKey->findData(int(PushToTalkKey::FnKey)), -1);
    EXPECT_TRUE(shownText(shortcuts, QStringLiteral("fn（🌐）キーはキーボードの中で処理され、Linux には届かないため、選べません。")));
    EXPECT_TRUE(shownText(shortcuts, QStringLiteral("「削除削除」（言い直し）も従来どおり使えます")));
    shortcuts->findChild<QScrollArea*>()->verticalScrollBar()->setValue(0);
    settle();
    test::saveScreenshot(w, QStringLiteral("settings-shortcuts"));

    showPage(SettingsSection::Privacy);
    QWidget* privacy = w.page(SettingsSection::Privacy);
    EXPECT_TRUE(shownText(privacy, QStringLiteral("🔒")));
    c.settings().setEngineKind(ElevenLabsRecogniser::kind);
    settle();
    EXPECT_TRUE(shownText(privacy, QStringLiteral("クラウド送信")));
    find<QCheckBox>(privacy, QStringLiteral("プライバシーモード"))->click();
    settle();
    EXPECT_TRUE(c.settings().fullyOnDevice());
    EXPECT_TRUE(shownText(privacy, QStringLiteral("オンデバイス完結")));
    test::saveScreenshot(w, QStringLiteral("settings-privacy"));

    // The help link asks the navigator for its page and opens the help window.
    opened.clear();
    privacy->findChild<HelpLinkRow*>()->click();
    EXPECT_EQ(help.requested(), QStringLiteral("privacy"));
    EXPECT_EQ(opened, QStringList{u"help"_s});
}

// A turn of the wheel as the X server delivers it: through the window, to
// whatever is under the pointer, spontaneous, so that Qt hands it on to the
// parents when the widget under the pointer does not take it.
void wheelOver(QWidget* target, int angle)
{
    QWidget* top = target->window();
    const QPoint at = target->mapTo(top, target->rect().center());
    QWheelEvent event(QPointF(at), QPointF(top->mapToGlobal(at)), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QCoreApplication::sendEvent(top->windowHandle(), &event);
}

// What a control shows: its choice, its number or its position.
QString valueOf(QWidget* control)
{
    if (auto* box = qobject_cast<QComboBox*>(control))
        return box->currentText();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(control))
        return spin->text();
    return QString::number(static_cast<QAbstractSlider*>(control)->value());
}

// Scrolling a page over its settings changes none of them: the page scrolls.
// A control takes the wheel once it has the focus.
// Disabled: under the test session's X server (no window manager) the window
// never becomes active, and neither the page's scrolling nor the focused
// control's change shows, so the test cannot yet tell a wheel that reached
// the control from one that reached nothing. The end-to-end test of the
// settings window turns the real wheel through the X server instead.
TEST_F(SettingsWindowTest, DISABLED_TheWheelScrollsThePageInsteadOfChangingASetting)
{
    const ControlInputPolicy policy;
    SettingsWindow& w = open();
    w.resize(760, 480); // every page taller than the window scrolls
    settle();
    int controls = 0;
    bool pageScrolled = false;
    for (SettingsSection section : kAllSettingsSections) {
        SCOPED_TRACE(SettingsSections::title(section).toStdString());
        showPage(section);
        QWidget* page = w.page(section);
        auto* scroll = page->findChild<QScrollArea*>();
        QList<QWidget*> found;
        for (QWidget* c : page->findChildren<QWidget*>())
            if ((qobject_cast<QComboBox*>(c) || qobject_cast<QAbstractSpinBox*>(c) || qobject_cast<QAbstractSlider*>(c))
                && !qobject_cast<QScrollBar*>(c) && c->isVisible())
                found.append(c);
        for (QWidget* control : found) {
            SCOPED_TRACE(control->metaObject()->className());
            if (scroll) {
                scroll->verticalScrollBar()->setValue(0);
                scroll->ensureWidgetVisible(control);
                settle();
            }
            const QString before = valueOf(control);
            const int writes = defaults.writeCount();
            const int position = scroll ? scroll->verticalScrollBar()->value() : 0;
            for (const int angle : {-120, -120, 120}) {
                wheelOver(control, angle);
                settle();
            }
            EXPECT_EQ(valueOf(control), before);
            EXPECT_EQ(defaults.writeCount(), writes) << "nothing is written";
            EXPECT_FALSE(control->hasFocus()) << "the wheel gives no focus";
            if (scroll && scroll->verticalScrollBar()->value() != position)
                pageScrolled = true;
            ++controls;
        }
    }
    EXPECT_GE(controls, 5);
    EXPECT_TRUE(pageScrolled) << "the wheel over a control scrolls its page";

    // Focused (by a click or Tab), a control changes with the wheel.
    showPage(SettingsSection::Formatting);
    auto* mode = w.page(SettingsSection::Formatting)->findChild<QComboBox*>();
    w.page(SettingsSection::Formatting)->findChild<QScrollArea*>()->ensureWidgetVisible(mode);
    settle();
    const QString chosen = controller->settings().selectedModeID();
    mode->setFocus(Qt::TabFocusReason);
    wheelOver(mode, -120);
    settle();
    EXPECT_NE(controller->settings().selectedModeID(), chosen);
}

// Esc in an open drop-down closes the drop-down; the window, whose Esc closes
// it, stays until Esc is pressed again.
TEST_F(SettingsWindowTest, EscInAnOpenDropDownClosesTheDropDownOnly)
{
    const ControlInputPolicy policy;
    SettingsWindow& w = open();
    TrayIcon::addCloseKeys(w);
    w.activateWindow();
    showPage(SettingsSection::Formatting);
    auto* mode = w.page(SettingsSection::Formatting)->findChild<QComboBox*>();
    mode->setFocus(Qt::TabFocusReason);
    mode->showPopup();
    settle();
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    QTest::keyClick(popup->windowHandle(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the drop-down is closed";
    EXPECT_TRUE(w.isVisible()) << "the window stays";
    QTest::keyClick(w.windowHandle(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(w.isVisible()) << "Esc with no drop-down open closes the window";
}

TEST_F(SettingsWindowTest, TheRecognitionPageListsTheModelsWithTheirSizesAndADownloadRunning)
{
    // A file put in the folder by hand, and half of an earlier download.
    const QString folder = dir.path() + u"/page-models"_s;
    QDir().mkpath(folder);
    for (const auto& [name, bytes] : {std::pair{u"ggml-kotoba-whisper.bin"_s, QByteArray("lmgg-weights")},
                                      std::pair{u".ggml-large-v3-turbo.bin.part"_s, QByteArray(3 << 20, 'x')}}) {
        QFile f(folder + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    HttpTestServer server;
    server.script("GET", u"/ggml-small.bin"_s, {HttpTestServer::hold(HttpTestServer::answer(404))});
    speechModels = std::make_unique<SpeechModelManager>(SpeechModelManager::Services{
        .network = &network, .clock = &clock, .settings = &modelSettings, .folder = folder, .host = QUrl(server.url(u"/"_s))});
    SettingsWindow& w = open();
    showPage(SettingsSection::Recognition);
    QWidget* page = w.page(SettingsSection::Recognition);
    ASSERT_TRUE(veskaro::testing::waitFor([&] {
        return shownText(page, u"インストール済み"_s) || shownText(page, u"使用中"_s);
    }));
    EXPECT_TRUE(shownText(page, StatusPresenter::kMissingModelText) == false) << "a model is there";
    auto* list = page->findChild<SpeechModelList*>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->downloadButton(u"ggml-small.bin"_s)->text(), u"ダウンロード（465 MB）"_s);
    EXPECT_EQ(list->downloadButton(u"ggml-large-v3-turbo.bin"_s)->text(), u"続きからダウンロード（あと 1.5 GB）"_s);
    EXPECT_TRUE(shownTextStarting(page, u"保存先: "_s + folder));

    QTest::mouseClick(list->downloadButton(u"ggml-small.bin"_s), Qt::LeftButton);
    ASSERT_TRUE(veskaro::testing::waitFor([&] { return server.heldCount() == 1; }));
    settle();
    EXPECT_TRUE(list->progressBar(u"ggml-small.bin"_s)->isVisible());
    EXPECT_EQ(list->statusLabel(u"ggml-small.bin"_s)->text(), u"音声モデルをダウンロード中… 0 KB / 465 MB"_s);
    EXPECT_FALSE(list->downloadButton(u"ggml-large-v3-turbo.bin"_s)->isEnabled()) << "one download at a time";
    test::saveScreenshot(w, QStringLiteral("settings-recognition-models"));
    speechModels->cancelDownload();
    server.releaseHeld();
    settle();
    EXPECT_FALSE(list->progressBar(u"ggml-small.bin"_s)->isVisible());
    window.reset();
}

TEST_F(SettingsWindowTest, AFailedDownloadIsAWarningWithARetryAndGoesOnceAModelIsAdded)
{
    const QString folder = dir.path() + u"/no-models"_s;
    HttpTestServer server;
    server.script("GET", u"/ggml-small.bin"_s, {HttpTestServer::answer(404)});
    speechModels = std::make_unique<SpeechModelManager>(SpeechModelManager::Services{
        .network = &network, .clock = &clock, .settings = &modelSettings, .folder = folder, .host = QUrl(server.url(u"/"_s))});
    SettingsWindow& w = open();
    showPage(SettingsSection::Recognition);
    QWidget* page = w.page(SettingsSection::Recognition);
    auto* list = page->findChild<SpeechModelList*>();
    ASSERT_TRUE(list);
    // The way out is on this page: no sending the user to the settings they are in.
    QLabel* missing = nullptr;
    for (QLabel* l : page->findChildren<QLabel*>())
        if (l->isVisible() && l->text().contains(u"音声モデルがありません"_s))
            missing = l;
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->text().contains(u"設定で"_s)) << missing->text().toStdString();
    EXPECT_TRUE(missing->text().contains(u"「ファイルから追加…」"_s));
    QPushButton* add = find<QPushButton>(page, u"ファイルから追加…"_s);
    ASSERT_TRUE(add);
    EXPECT_TRUE(add->isVisible());

    QTest::mouseClick(list->downloadButton(u"ggml-small.bin"_s), Qt::LeftButton);
    ASSERT_TRUE(veskaro::testing::waitFor([&] { return !speechModels->isBusy(); }));
    settle();
    // A failure reads as one, in the warning colour beside the model's own line, with its retry.
    QLabel* error = list->errorLabel(u"ggml-small.bin"_s);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().startsWith(u"⚠ ダウンロードできませんでした: "_s)) << error->text().toStdString();
    EXPECT_EQ(error->palette().color(QPalette::WindowText), VeskaroColor::warningText(error->palette()));
    EXPECT_EQ(list->statusLabel(u"ggml-small.bin"_s)->text(), speechModels->recommended().summary);
    EXPECT_EQ(list->downloadButton(u"ggml-small.bin"_s)->text(), u"再試行（465 MB）"_s);
    test::saveScreenshot(w, QStringLiteral("settings-recognition-download-failed"));

    // A model of the user's own arrives: the old failure no longer stands in the way.
    const QString mine = dir.path() + u"/mine.bin"_s;
    {
        QFile f(mine);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("lmgg-mine");
    }
    speechModels->importFile(mine);
    ASSERT_TRUE(veskaro::testing::waitFor([&] { return !speechModels->isBusy(); }));
    settle();
    EXPECT_FALSE(error->isVisible());
    EXPECT_EQ(list->downloadButton(u"ggml-small.bin"_s)->text(), u"ダウンロード（465 MB）"_s);
    EXPECT_FALSE(missing->isVisible());
    window.reset();
}

// A voice measurement formats on the device whatever engine is chosen: while
// it records, the page warns that the on-device model cannot run, and the
// warning goes when the measurement ends. Both come with a change of status.
TEST_F(SettingsWindowTest, TheFormattingWarningComesAndGoesWithAVoiceMeasurement)
{
    SettingsWindow& w = open();
    AppController& c = *controller;
    c.settings().setFormatterEnabled(true);
    c.settings().setFormatterEngine(FormatterEngineKind::Claude);
    c.settings().setFullyOnDevice(false);
    c.setStatus(AppController::Status::idle());
    showPage(SettingsSection::Formatting);
    QWidget* formatting = w.page(SettingsSection::Formatting);
    const QString warning = QStringLiteral("⚠ オンデバイス言語モデルが利用できません → 整形はスキップされます");
    auto* mode = formatting->findChild<QComboBox*>();
    const QString modeShown = mode->currentText();
    struct Row {
        const char* name;
        bool measuring;
        AppController::Status status;
        bool warned;
    };
    const Row rows[] = {
        {"Claude chosen, idle", false, AppController::Status::idle(), false},
        {"a measurement records", true, AppController::Status::recording(), true},
        {"it is recognised", true, AppController::Status::processing(QStringLiteral("認識中…")), true},
        {"it ended", false, AppController::Status::idle(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.measuring && !c.measurement().armed())
            c.measurement().arm([](const QString&, double) {}, [](const QString&) {});
        if (!row.measuring)
            c.measurement().disarm();
        c.setStatus(row.status);
        settle();
        EXPECT_EQ(shownText(formatting, warning), row.warned);
        EXPECT_EQ(mode->currentText(), modeShown) << "the mode stays as it was";
    }
}

TEST_F(SettingsWindowTest, FormattingPageChoosesTheModelServerOnThisComputer)
{
    FakeOnDeviceLanguageModel model;
    model.chosen = {.address = u"http://127.0.0.1:11434"_s};
    model.availability = OnDeviceLanguageModel::Unavailability::NoServer;
    localModel = &model;
    SettingsWindow& w = open();
    showPage(SettingsSection::Formatting);
    QWidget* formatting = w.page(SettingsSection::Formatting);
    EXPECT_EQ(model.refreshes, 1) << "asked again when the page comes into view";
    auto* address = formatting->findChild<QLineEdit*>();
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->text(), u"http://127.0.0.1:11434"_s);
    EXPECT_TRUE(shownText(formatting, u"⚠ "_s + OnDeviceFormatter::unavailableText(OnDeviceLanguageModel::Unavailability::NoServer)));
    EXPECT_TRUE(shownText(formatting, FormattingSettingsModel::kInstallHint));

    // An address off this computer is refused on the spot and not stored.
    address->setFocus();
    address->setText(u"http://192.168.1.20:11434"_s);
    QTest::keyClick(address, Qt::Key_Return);
    settle();
    EXPECT_TRUE(shownText(formatting, FormattingSettingsModel::kAddressRefused));
    EXPECT_EQ(model.chosen.address, u"http://127.0.0.1:11434"_s);
    address->setText(u"http://127.0.0.1:8080"_s);
    QTest::keyClick(address, Qt::Key_Return);
    settle();
    EXPECT_FALSE(shownText(formatting, FormattingSettingsModel::kAddressRefused));
    EXPECT_EQ(model.chosen.address, u"http://127.0.0.1:8080"_s);

    // The server answered: its models to choose from, and no install hint.
    model.availability.reset();
    model.server = {.kind = OnDeviceLanguageModel::ServerKind::OpenAiCompatible, .models = {u"qwen2.5-7b-instruct"_s},
                    .model = u"qwen2.5-7b-instruct"_s};
    Q_EMIT w.findChild<FormattingSettingsModel*>()->changed();
    settle();
    EXPECT_TRUE(shownText(formatting, u"✓ OpenAI 互換サーバーの「qwen2.5-7b-instruct」で整形します"_s));
    EXPECT_FALSE(shownText(formatting, FormattingSettingsModel::kInstallHint));
    test::saveScreenshot(w, QStringLiteral("settings-formatting-local-model"));
}

TEST_F(SettingsWindowTest, AdvancedPageFollowsAKeySavedInItsRow)
{
    SettingsWindow& w = open();
    AppController& c = *controller;
    c.settings().setEngineKind(ElevenLabsRecogniser::kind);
    showPage(SettingsSection::Advanced);
    QWidget* page = w.page(SettingsSection::Advanced);
    EXPECT_TRUE(shownTextStarting(page, QStringLiteral("⚠ クラウド認識のキーが未登録です")));
    test::saveScreenshot(w, QStringLiteral("settings-advanced"));

    auto fields = page->findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 2);
    QLineEdit* eleven = fields[0];
    EXPECT_EQ(eleven->echoMode(), QLineEdit::Password);
    QPushButton* save = nullptr;
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("保存") && b->parentWidget() == eleven->parentWidget())
            save = b;
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled());
    eleven->setFocus();
    QTest::keyClicks(eleven, QStringLiteral("sk-eleven "));
    EXPECT_TRUE(save->isEnabled());
    // The typed key cannot be copied out of the field.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    eleven->selectAll();
    eleven->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    eleven->deselect();
    save->click();
    settle();
    EXPECT_EQ(keyRing.stored(KeyRing::kElevenLabsService, KeyRing::kAccount), QByteArray("sk-eleven"));
    EXPECT_FALSE(eleven->isVisible());
    EXPECT_TRUE(eleven->text().isEmpty());
    EXPECT_TRUE(shownText(page, QStringLiteral("保存済み")));
    EXPECT_TRUE(shownTextStarting(page, QStringLiteral("クラウド認識は、録音を止めたときに")));

    c.settings().setFullyOnDevice(true);
    settle();
    for (QComboBox* picker : page->findChildren<QComboBox*>()) {
        // The recogniser's thread count and device serve privacy mode too: they stay open.
        const bool onDevice = picker->findText(QStringLiteral("自動（物理コア数）")) >= 0 ||
                              picker->findText(QStringLiteral("CPU")) >= 0;
        EXPECT_EQ(picker->isEnabled(), onDevice);
    }
}

// A newcomer without an on-device model pastes the first speech key: the
// page offers the cloud engine there and then.
TEST_F(SettingsWindowTest, TheFirstSpeechKeyOffersTheCloudEngine)
{
    ASSERT_TRUE(QDir(modelFolder()).removeRecursively()) << "a newcomer has no speech model yet";
    SettingsWindow& w = open();
    AppController& c = *controller;
    ASSERT_EQ(c.settings().engineKind(), EngineKind::OnDevice);
    showPage(SettingsSection::Advanced);
    QWidget* page = w.page(SettingsSection::Advanced);
    EXPECT_FALSE(shownText(page, AdvancedSettingsModel::kEngineSwitchOffer));
    QLineEdit* eleven = page->findChildren<QLineEdit*>().at(0);
    eleven->setFocus();
    QTest::keyClicks(eleven, QStringLiteral("sk-eleven"));
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("保存") && b->parentWidget() == eleven->parentWidget())
            b->click();
    settle();
    EXPECT_TRUE(shownText(page, AdvancedSettingsModel::kEngineSwitchOffer));
    test::saveScreenshot(w, QStringLiteral("settings-advanced-engine-offer"));
    find<QPushButton>(page, QStringLiteral("クラウド認識に切り替える"))->click();
    settle();
    EXPECT_EQ(c.settings().engineKind(), ElevenLabsRecogniser::kind);
    EXPECT_FALSE(shownText(page, AdvancedSettingsModel::kEngineSwitchOffer));
}

TEST_F(SettingsWindowTest, AKeySavedInTheWindowIsInTheSessionKeyRing)
{
    if (!test::secretServiceRunning())
        GTEST_SKIP() << "no secret service on the session bus";
    QtKeychainSecretStore sessionKeyRing;
    KeyRing sessionKeys(&sessionKeyRing);
    controllerKeyRing = &sessionKeys;
    ASSERT_EQ(sessionKeys.deleteItem(KeyRing::kAnthropicService, KeyRing::kAccount), KeyRing::Status::Success);
    SettingsWindow& fresh = open();
    showPage(SettingsSection::Advanced);
    QWidget* page = fresh.page(SettingsSection::Advanced);
    QLineEdit* anthropic = page->findChildren<QLineEdit*>().at(1);
    anthropic->setFocus();
    // Pasted with the line break of a copied line.
    anthropic->setText(QStringLiteral("sk-ant-from-settings\n"));
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("保存") && b->parentWidget() == anthropic->parentWidget())
            b->click();
    settle();
    EXPECT_TRUE(shownText(page, QStringLiteral("保存済み")));

    // Read back from the service: asking for the data never answers from
    // what the client remembers. (One client per process: QtKeychain runs
    // every job through one executor object, and a second client's thread
    // crashes it.)
    QByteArray data;
    EXPECT_EQ(sessionKeyRing.find({KeyRing::kAnthropicService, KeyRing::kAccount}, &data),
              SecretStore::Status::Success);
    EXPECT_EQ(data, QByteArray("sk-ant-from-settings"));

    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("削除") && b->isVisible() && b->parentWidget() == anthropic->parentWidget()->parentWidget())
            b->click();
    settle();
    EXPECT_EQ(sessionKeyRing.find({KeyRing::kAnthropicService, KeyRing::kAccount}, &data),
              SecretStore::Status::ItemNotFound);
    window.reset(); // before the key ring it was built over
    controllerKeyRing = &keys;
}

} // namespace
} // namespace veskaro::testing
