// SPDX-License-Identifier: MIT
// The tray menu over a real controller: what it shows, what its rows do, the
// first-run window's own opening, and the icon and menu in a real tray host.
#include <algorithm>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTemporaryDir>

#include "app/controller/app_controller.h"
#include "app/dictation/time_limits.h"
#include "app/first_run_setup/first_run_setup_presenter.h"
#include "core/dictionary/regex_guard.h"
#include "core/formatting/format_mode.h"
#include "core/kit/clock.h"
#include "core/kit/user_content_notifications.h"
#include "core/shell/key_ring.h"
#include "core/recognition/on_device/on_device_speech_engine.h"
#include "platform/testing/fake_audio_converter.h"
#include "platform/testing/fake_audio_file_decoder.h"
#include "platform/testing/fake_on_device_speech.h"
#include "platform/testing/fake_secret_store.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/program_engines.h"
#include "support/program_settings.h"
#include "support/screenshot.h"
#include "support/wait.h"
#include "ui/common/scene_registry.h"
#include "ui/tray/tray_icon.h"
#include "ui/tray/tray_menu_router.h"
#include "ui/tray/tray_menu_window.h"

namespace veskaro {
namespace {

using Status = AppController::Status;

// A row's text without the shortcut column (after the tab).
QString rowText(const QAction* a)
{
    return a->text().section(QLatin1Char('\t'), 0, 0);
}

QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (rowText(a) == text)
            return a;
        if (a->menu()) {
            if (QAction* inner = actionNamed(a->menu(), text))
                return inner;
        }
    }
    return nullptr;
}

QStringList topTexts(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("—") : rowText(a));
    return out;
}

// Where the tray host put our icon, from the X server's own window tree: the
// tray icon knows only its host's position, not its own place in it.
QRect iconOnScreen(QSize size)
{
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!xwininfo.waitForFinished(5000))
        return {};
    const QString tag = QStringLiteral("(\"%1\" ").arg(QCoreApplication::applicationName());
    const QString sizeText = QStringLiteral(" %1x%2+").arg(size.width()).arg(size.height());
    for (const QString& line : QString::fromLocal8Bit(xwininfo.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (!line.contains(tag) || !line.contains(sizeText))
            continue;
        // "… 22x22+178+5  +1257+5": the last pair is the absolute position.
        const QStringList parts = line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QStringList xy = parts.back().mid(1).split(QLatin1Char('+'));
        if (xy.size() == 2 && xy[0].toInt() > 0)
            return QRect(QPoint(xy[0].toInt(), xy[1].toInt()), size);
    }
    return {};
}

class TrayIconTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ControllerServices s;
        s.defaults = &defaults;
        s.clock = &clock;
        s.userContent = &userContent;
        s.regexGuard = &regexGuard;
        s.engine = &engine; // a desktop without an on-device recogniser, as on this platform
        s.historyFolder = dir.path();
        s.dictionaryPath = dir.filePath(QStringLiteral("dictionary.json"));
        s.snippetsPath = dir.filePath(QStringLiteral("snippets.json"));
        s.runInBackground = [](std::function<void()>) {};
        s.teaserExecutor = [this](auto, auto done) {
            if (holdTeaser)
                heldTeaser = std::move(done);
            else
                done(teaser);
        };
        s.audioFileDecoder = &decoder;
        s.keyRing = &keyRing;
        s.claudeKeyPresent = [this] { return keyRing.exists(KeyRing::kAnthropicService, KeyRing::kAccount); };
        s.fileTranscriptionWindowSide = [this](FileTranscriptionServices& flow) {
            flow.chooseAudioFile = [this] { return chosenFile; };
            flow.log = [](const QString&) {};
        };
        programEngines.handTo(s);
        programSettings.handTo(s);
        controller = std::make_unique<AppController>(s);
        router = std::make_unique<TrayMenuRouter>(*controller, scenes);
        tray.follow(*controller, QStringLiteral("1.2.3"), [this](TrayMenuState& state) {
            state.isStartingRecording = starting;
        });
        QObject::connect(&tray, &TrayIcon::commandRequested, router.get(), &TrayMenuRouter::run);
    }

    // Lets the deferred rebuild run.
    static void settle() { QCoreApplication::processEvents(); }
    QAction* action(const QString& text) const { return actionNamed(tray.menu(), text); }

    QTemporaryDir dir;
    VirtualClock clock;
    RegexGuard regexGuard{clock};
    FakeUserDefaults defaults;
    UserContentNotifications userContent;
    FakeOnDeviceSpeech speech; // supports no locale
    FakeAudioConverterFactory converters;
    OnDeviceSpeechEngine engine{QStringLiteral("ja-JP"), speech, converters};
    FakeAudioFileDecoder decoder;
    FakeSecretStore secrets;
    KeyRing keyRing{&secrets};
    testing::ProgramEngines programEngines{&engine, {}};
    testing::ProgramSettings programSettings;
    std::unique_ptr<AppController> controller;
    SceneRegistry scenes;
    std::unique_ptr<TrayMenuRouter> router;
    TrayIcon tray;
    std::optional<QString> chosenFile;
    bool starting = false;
    std::optional<QString> teaser; // what the statistics' line says once computed
    // With holdTeaser the count comes in only when the test hands it over.
    bool holdTeaser = false;
    std::function<void(std::optional<QString>)> heldTeaser;
};

TEST_F(TrayIconTest, TheMenuShowsTheControllerAndFollowsItsChanges)
{
    QMenu* menu = tray.menu();
    const QStringList top = topTexts(menu);
    ASSERT_GE(top.size(), 10);
    EXPECT_EQ(top.front(), StatusPresenter::kMissingModelText);
    EXPECT_EQ(top.back(), QStringLiteral("Veskaro を終了"));
    // No model in the folder: the status line says what to do, without the error icon.
    EXPECT_TRUE(top.contains(StatusPresenter::kMissingModelText));
    EXPECT_EQ(tray.symbolName(), QStringLiteral("mic"));
    // The global key stands in the shortcut column, written with Linux's key
    // names; it is shown, not bound, so it never fires twice.
    EXPECT_EQ(action(QStringLiteral("録音開始"))->text(), QStringLiteral("録音開始\tCtrl+Shift+Space"));
    EXPECT_TRUE(action(QStringLiteral("録音開始"))->shortcut().isEmpty());
    // The windows' own keys are not shown in a menu that works from any application.
    EXPECT_EQ(action(QStringLiteral("設定…"))->text(), QStringLiteral("設定…"));
    EXPECT_EQ(action(QStringLiteral("Veskaro を終了"))->text(), QStringLiteral("Veskaro を終了"));
    EXPECT_FALSE(action(QStringLiteral("Veskaro v1.2.3"))->isEnabled());
    // This build has no update address: the row stands, disabled.
    ASSERT_NE(action(QStringLiteral("アップデートを確認")), nullptr);
    EXPECT_FALSE(action(QStringLiteral("アップデートを確認"))->isEnabled());
    EXPECT_FALSE(action(QStringLiteral("直近の入力を取り消す"))->isEnabled());

    struct Row {
        const char* name;
        Status status;
        QString symbol;
        QString startStop;
        bool enabled;
    };
    const Row rows[] = {
        {"idle", Status::idle(), QStringLiteral("mic"), QStringLiteral("録音開始"), true},
        {"recording", Status::recording(), QStringLiteral("mic.fill"), QStringLiteral("停止して入力"), true},
        {"processing", Status::processing(QStringLiteral("認識中…")), QStringLiteral("waveform"),
         QStringLiteral("録音開始"), false},
        {"preparing", Status::preparing(QStringLiteral("起動中…")), QStringLiteral("hourglass"),
         QStringLiteral("録音開始"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        controller->setStatus(row.status);
        settle();
        EXPECT_EQ(tray.symbolName(), row.symbol);
        QAction* startStop = action(row.startStop);
        ASSERT_NE(startStop, nullptr);
        EXPECT_EQ(startStop->isEnabled(), row.enabled);
        EXPECT_TRUE(topTexts(menu).contains(controller->statusLine()));
    }

    // Values the controller does not publish are read as the menu opens.
    controller->setStatus(Status::idle());
    starting = true;
    Q_EMIT menu->aboutToShow();
    EXPECT_FALSE(action(QStringLiteral("録音開始"))->isEnabled());
}

// Where no tray shows the icon, the menu's rows stand in a window that is
// never "opened" as a menu is: what the rows show must reach it by itself.
// With Claude chosen, the key decides whether text leaves the computer; and
// the statistics' line is there before anything is dictated in this run.
TEST_F(TrayIconTest, TheMenuWindowFollowsTheKeyRingAndShowsTheCountBeforeAnyDictation)
{
    controller->setStatus(Status::idle());
    controller->settings().setEngineKind(EngineKind::OnDevice);
    controller->settings().setFormatterEnabled(true);
    controller->settings().setFormatterEngine(FormatterEngineKind::Claude);
    const QString line = QStringLiteral("今月 1,234字を音声入力");
    teaser = line; // the history of earlier runs
    settle();

    TrayMenuWindow window(QStringLiteral("トレイがありません"));
    window.follow(tray);
    window.resize(440, 640);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto shownTexts = [&window] {
        QStringList out;
        for (const QLabel* label : window.findChildren<QLabel*>())
            if (label->isVisible())
                out << label->text();
        return out;
    };
    const QString onDevice = QStringLiteral("この録音では音声・文章とも外に出ません");
    EXPECT_TRUE(testing::waitFor([&] { return shownTexts().contains(line); })) << "no count before the first dictation";

    struct Row {
        const char* name;
        bool keySaved;
        QString title;
        QString detail;
    };
    const Row rows[] = {
        {"no key: nothing goes out", false, QStringLiteral("🔒 オンデバイス完結"), onDevice},
        {"key saved: the text goes to Claude", true, QStringLiteral("☁️ クラウド送信"), QStringLiteral("文章（Claude）")},
        {"key removed again", false, QStringLiteral("🔒 オンデバイス完結"), onDevice},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.keySaved)
            ASSERT_EQ(keyRing.save(QStringLiteral("sk-ant-test"), KeyRing::kAnthropicService, KeyRing::kAccount),
                      KeyRing::Status::Success);
        else
            ASSERT_EQ(keyRing.deleteItem(KeyRing::kAnthropicService, KeyRing::kAccount), KeyRing::Status::Success);
        EXPECT_TRUE(testing::waitFor([&] { return shownTexts().contains(row.title); }))
            << shownTexts().join(u'|').toStdString();
        const QStringList texts = shownTexts();
        EXPECT_TRUE(texts.contains(row.detail)) << texts.join(u'|').toStdString();
        EXPECT_EQ(texts.contains(onDevice), row.detail == onDevice);
    }
}

// A failure's reason with its advice is longer than a menu is wide: it goes
// on rows of its own, all of it, and the menu stays narrow enough for its
// shortcut column on a 1,280 px screen. The rows are measured as the menu
// opens: before that, measuring would load the fonts into an idle program.
TEST_F(TrayIconTest, ALongStatusTakesRowsOfItsOwnAndTheMenuStaysNarrow)
{
    controller->setStatus(Status::error(RecognitionTimeout::onDeviceDescription()));
    settle();
    QMenu* menu = tray.menu();
    EXPECT_TRUE(topTexts(menu).contains(controller->statusLine())) << "not measured before the menu opens";
    menu->popup(QPoint(40, 40));
    settle();
    const QStringList top = topTexts(menu);
    QString whole = controller->statusLine();
    whole.remove(u' ');
    QString shown;
    for (const QString& row : top) {
        shown += QString(row).remove(u' ');
        if (shown.size() >= whole.size())
            break;
    }
    EXPECT_EQ(shown, whole) << "every word of the status is in the menu, in order";
    EXPECT_GT(top.size(), 12) << "the status took rows of its own";
    for (QAction* row : menu->actions()) {
        if (!row->isSeparator()) {
            EXPECT_LE(QFontMetrics(menu->font()).horizontalAdvance(row->text().section(u'\t', 0, 0)), kTextRowWidth)
                << row->text().toStdString();
        }
    }
    EXPECT_LE(menu->sizeHint().width(), 1280 * 2 / 3);
    EXPECT_EQ(action(QStringLiteral("録音開始"))->text(), QStringLiteral("録音開始\tCtrl+Shift+Space"))
        << "the shortcut column is still there";
    menu->hide();
}

TEST_F(TrayIconTest, TheMenusRowsReachTheControllerAndTheWindows)
{
    QSignalSpy toggles(router.get(), &TrayMenuRouter::toggleRequested);
    QSignalSpy quits(router.get(), &TrayMenuRouter::quitRequested);
    QSignalSpy transfers(router.get(), &TrayMenuRouter::transferRequested);

    action(QStringLiteral("プライバシーモード"))->trigger();
    EXPECT_TRUE(controller->settings().fullyOnDevice());
    EXPECT_EQ(defaults.boolValue(QStringLiteral("fullyOnDevice")), true);
    settle();
    EXPECT_TRUE(action(QStringLiteral("プライバシーモード"))->isChecked());
    EXPECT_NE(action(QStringLiteral("🔒 オンデバイス完結")), nullptr);
    controller->settings().setFullyOnDevice(false);
    settle();
    EXPECT_FALSE(action(QStringLiteral("プライバシーモード"))->isChecked());

    const QString mail = FormatModes::iconEmoji(FormatMode::Mail) + QStringLiteral(" ") + FormatModes::displayName(FormatMode::Mail);
    action(mail)->trigger();
    EXPECT_EQ(controller->settings().selectedModeID(), QStringLiteral("mail"));
    settle();
    EXPECT_NE(action(QStringLiteral("整形モード: ") + mail), nullptr);
    EXPECT_TRUE(action(mail)->isChecked());

    action(QStringLiteral("録音開始"))->trigger();
    EXPECT_EQ(toggles.count(), 1);
    action(QStringLiteral("CSVへ書き出す…"))->trigger();
    ASSERT_EQ(transfers.count(), 1);
    EXPECT_EQ(transfers.at(0).at(0).value<TrayCommand>(), TrayCommand::ExportDictionaryCSV);

    // Window rows open their window by identifier, one window each.
    action(QStringLiteral("設定…"))->trigger();
    action(QStringLiteral("設定…"))->trigger();
    ASSERT_NE(scenes.window(QStringLiteral("settings")), nullptr);
    EXPECT_EQ(scenes.window(QStringLiteral("settings"))->windowTitle(), QStringLiteral("Veskaro 設定"));
    action(QStringLiteral("はじめの設定…"))->trigger();
    EXPECT_NE(scenes.window(QStringLiteral("first-run-setup")), nullptr);

    // A cancelled file chooser opens no window; a chosen file opens it running.
    action(QStringLiteral("音声ファイルを文字起こし…"))->trigger();
    EXPECT_EQ(scenes.window(QStringLiteral("file-transcriber")), nullptr);
    chosenFile = dir.filePath(QStringLiteral("会議.wav"));
    action(QStringLiteral("音声ファイルを文字起こし…"))->trigger();
    EXPECT_NE(scenes.window(QStringLiteral("file-transcriber")), nullptr);
    EXPECT_NE(controller->fileTranscription().kind, FileTranscriptionState::Kind::Idle);

    action(QStringLiteral("Veskaro を終了"))->trigger();
    EXPECT_EQ(quits.count(), 1);
}

// As in a menu bar, the key equivalents work while one of the program's windows is active.
TEST_F(TrayIconTest, KeyEquivalentsWorkInTheProgramsWindows)
{
    QSignalSpy commands(&tray, &TrayIcon::commandRequested);
    QWidget* window = scenes.open(QStringLiteral("stats-viewer"));
    tray.addKeyEquivalents(*window);
    tray.addKeyEquivalents(*window); // again when it is brought forward: no second set
    ASSERT_TRUE(testing::waitFor([&] { return window->isActiveWindow(); }));
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(commands.count(), 2);
    EXPECT_EQ(commands.at(0).at(0).value<TrayCommand>(), TrayCommand::OpenSettings);
    EXPECT_EQ(commands.at(1).at(0).value<TrayCommand>(), TrayCommand::OpenDictionaryEditor);
    // Through the router: Ctrl+, opens the settings window.
    EXPECT_NE(scenes.window(QStringLiteral("settings")), nullptr);
}

// Esc, Ctrl+W and Ctrl+Q close the window they are pressed in, as in any
// desktop program; none of them quits the tray program.
TEST_F(TrayIconTest, CloseKeysCloseTheWindowAndNeverQuit)
{
    QSignalSpy commands(&tray, &TrayIcon::commandRequested);
    QSignalSpy quits(router.get(), &TrayMenuRouter::quitRequested);
    const std::pair<const char*, QKeyCombination> keys[] = {
        {"Esc", QKeyCombination(Qt::Key_Escape)},
        {"Ctrl+W", QKeyCombination(Qt::ControlModifier, Qt::Key_W)},
        {"Ctrl+Q", QKeyCombination(Qt::ControlModifier, Qt::Key_Q)},
    };
    for (const auto& [name, key] : keys) {
        SCOPED_TRACE(name);
        // Closed windows delete themselves: watched through a guard.
        QPointer<QWidget> window = scenes.open(QStringLiteral("stats-viewer"));
        ASSERT_NE(window, nullptr);
        tray.addKeyEquivalents(*window);
        // No window manager hands the focus over once the previous window
        // closed: the test gives it, as a click into the window would.
        window->activateWindow();
        // Qt 6.5 deprecates it for activateWindow(), which asks the window
        // manager that is not there.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QApplication::setActiveWindow(window);
        QT_WARNING_POP
        ASSERT_TRUE(testing::waitFor([&] { return window && window->isActiveWindow(); }));
        QTest::keyClick(window.data(), key.key(), key.keyboardModifiers());
        EXPECT_TRUE(testing::waitFor([&] { return !window || !window->isVisible(); }));
    }
    EXPECT_EQ(commands.count(), 0);
    EXPECT_EQ(quits.count(), 0);
}

TEST(TrayFirstRunTest, TheSetupWindowOpensByItselfAtMostOncePerLaunch)
{
    struct Row {
        const char* name;
        bool decision;
        int opens;
    };
    const Row rows[] = {{"setup due", true, 1}, {"setup not due", false, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int asked = 0;
        FirstRunSetupPresenter presenter([&] {
            ++asked;
            return row.decision;
        });
        int opened = 0;
        const auto open = [&] {
            // The Accessibility prompt checks this flag: it is set before the window opens.
            EXPECT_TRUE(presenter.hasOpened);
            ++opened;
        };
        TrayIcon::openFirstRunSetupIfDue(presenter, open);
        // The label put on screen again in the same launch.
        TrayIcon::openFirstRunSetupIfDue(presenter, open);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(opened, row.opens);
        EXPECT_EQ(presenter.hasOpened, row.decision);
    }
    // A decision already taken by the Accessibility prompt is used as it is.
    FirstRunSetupPresenter decided([] {
        ADD_FAILURE() << "decided twice";
        return false;
    });
    decided.decision = true;
    int opened = 0;
    EXPECT_TRUE(TrayIcon::openFirstRunSetupIfDue(decided, [&] { ++opened; }));
    EXPECT_EQ(opened, 1);
}

// The icon and the open menu in the tray host of the test session.
TEST_F(TrayIconTest, TheIconShowsEachStatusInTheTrayAndTheMenuOpensUnderIt)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "no tray host";
    ASSERT_TRUE(tray.show());
    QSystemTrayIcon* icon = tray.systemTrayIcon();
    ASSERT_TRUE(testing::waitFor([&] { return icon->geometry().width() > 8; }));
    QRect at;
    ASSERT_TRUE(testing::waitFor([&] {
        at = iconOnScreen(icon->geometry().size());
        return at.isValid();
    })) << "the icon is not embedded in the tray host";

    struct Row {
        Status status;
        QString symbol;
    };
    const Row rows[] = {
        {Status::preparing(QStringLiteral("起動中…")), QStringLiteral("hourglass")},
        {Status::idle(), QStringLiteral("mic")},
        {Status::recording(), QStringLiteral("mic.fill")},
        {Status::processing(QStringLiteral("認識中…")), QStringLiteral("waveform")},
        {Status::error(QStringLiteral("マイクが見つかりません")), QStringLiteral("mic.slash")},
    };
    QList<QImage> grabs;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.symbol.toStdString());
        controller->setStatus(row.status);
        EXPECT_EQ(tray.symbolName(), row.symbol);
        QImage shot;
        // The tray host redraws on its own time: wait until the new symbol is on screen.
        // The host may also move the icon meanwhile: it is looked up again each time.
        ASSERT_TRUE(testing::waitFor([&] {
            if (const QRect now = iconOnScreen(icon->geometry().size()); now.isValid())
                at = now;
            shot = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), at.width(), at.height()).toImage();
            return grabs.isEmpty() || shot != grabs.back();
        }, 8000));
        testing::waitFor([] { return false; }, 100);
        shot = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), at.width(), at.height()).toImage();
        // Something is drawn over the tray's background.
        const QRgb background = shot.pixel(0, 0);
        int inked = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                inked += shot.pixel(x, y) != background ? 1 : 0;
        EXPECT_GT(inked, shot.width() * 2);

        grabs << shot;
    }
    // One picture of the five, each enlarged three times (nearest pixel) and named below.
    if (!qEnvironmentVariableIsEmpty("VESKARO_SCREENSHOT_DIR")) {
        const QSize cell = grabs.front().size() * 3;
        QImage strip(cell.width() * 5 + 60, cell.height() + 30, QImage::Format_RGB32);
        strip.fill(QColor(250, 250, 250));
        QPainter p(&strip);
        for (int i = 0; i < grabs.size(); ++i) {
            const QRect target(10 + i * (cell.width() + 10), 5, cell.width(), cell.height());
            p.drawImage(target, grabs[i].scaled(cell, Qt::IgnoreAspectRatio, Qt::FastTransformation));
            p.drawText(QRect(target.x() - 5, target.bottom() + 2, target.width() + 10, 22), Qt::AlignHCenter,
                       rows[i].symbol);
        }
        p.end();
        strip.save(qEnvironmentVariable("VESKARO_SCREENSHOT_DIR") + QStringLiteral("/tray-icons.png"));
    }

    // The menu opens under the icon, with the rows of the model.
    controller->setStatus(Status::idle());
    settle();
    tray.popupMenu();
    QMenu* menu = tray.menu();
    ASSERT_TRUE(testing::waitFor([&] { return menu->isVisible(); }));
    // Under the tray host at the top of the screen, not at the far side.
    EXPECT_LT(menu->geometry().top(), at.bottom() + 50);
    EXPECT_GT(menu->geometry().right(), QGuiApplication::primaryScreen()->geometry().width() / 2);
    QStringList expected;
    for (const TrayMenuRow& row : tray.rows())
        expected << (row.kind == TrayMenuRow::Kind::Separator ? QStringLiteral("—") : row.text);
    EXPECT_EQ(topTexts(menu), expected);
    testing::waitFor([] { return false; }, 150);
    veskaro::test::saveScreenshot(*menu, QStringLiteral("tray-menu"));

    // The formatting-mode submenu, opened over the menu.
    const auto firstSubmenu = std::find_if(tray.rows().begin(), tray.rows().end(),
                                           [](const TrayMenuRow& r) { return r.kind == TrayMenuRow::Kind::Submenu; });
    ASSERT_NE(firstSubmenu, tray.rows().end());
    QAction* modes = action(firstSubmenu->text);
    ASSERT_NE(modes, nullptr);
    ASSERT_NE(modes->menu(), nullptr);
    modes->menu()->popup(menu->geometry().topRight());
    ASSERT_TRUE(testing::waitFor([&] { return modes->menu()->isVisible(); }));
    testing::waitFor([] { return false; }, 150);
    veskaro::test::saveScreenshot(*modes->menu(), QStringLiteral("tray-menu-modes"));
    modes->menu()->hide();
    menu->hide();
}

// A run with a history: the statistics' line is first counted as the menu
// first opens and comes in while it is open. The open menu takes the new row
// in, and its rows made anew still work. (That the real program's menu stays
// open under the first click is held by the end-to-end test of that click.)
TEST_F(TrayIconTest, TheOpenMenuStaysOpenWhileItsRowsChange)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "no tray host";
    ASSERT_TRUE(tray.show());
    controller->setStatus(Status::idle());
    settle();
    QMenu* menu = tray.menu();
    const QString line = QStringLiteral("今月 1,234字を音声入力");
    holdTeaser = true;
    tray.popupMenu();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    ASSERT_TRUE(heldTeaser) << "opening the menu did not ask for the count";
    // The user is on the modes' submenu from the keyboard, on its second row.
    const auto modesRow = std::find_if(tray.rows().begin(), tray.rows().end(),
                                       [](const TrayMenuRow& r) { return r.kind == TrayMenuRow::Kind::Submenu; });
    ASSERT_NE(modesRow, tray.rows().end());
    const QString modesText = modesRow->text; // the rows are replaced below
    menu->setActiveAction(action(modesText));
    QTest::keyClick(menu, Qt::Key_Right);
    QMenu* modes = action(modesText)->menu();
    ASSERT_TRUE(testing::waitFor([&] { return modes->isVisible(); }));
    QTest::keyClick(modes, Qt::Key_Down);
    ASSERT_NE(modes->activeAction(), nullptr);
    const QString onRow = modes->activeAction()->text();
    std::exchange(heldTeaser, {})(line);
    ASSERT_TRUE(testing::waitFor([&] { return topTexts(menu).contains(line); })) << "the line did not come in";
    EXPECT_TRUE(menu->isVisible()) << "the menu closed under the user";
    // The rows are new; the user is where they were.
    ASSERT_NE(menu->activeAction(), nullptr);
    EXPECT_EQ(menu->activeAction()->text(), modesText);
    QMenu* newModes = menu->activeAction()->menu();
    ASSERT_NE(newModes, nullptr);
    EXPECT_TRUE(testing::waitFor([&] { return newModes->isVisible(); })) << "the open submenu closed";
    ASSERT_NE(newModes->activeAction(), nullptr);
    EXPECT_EQ(newModes->activeAction()->text(), onRow);
    newModes->hide();
    // Its rows still work: the submenus made anew open and choose.
    const QString mail =
        FormatModes::iconEmoji(FormatMode::Mail) + QStringLiteral(" ") + FormatModes::displayName(FormatMode::Mail);
    ASSERT_NE(action(mail), nullptr);
    action(mail)->trigger();
    EXPECT_EQ(controller->settings().selectedModeID(), QStringLiteral("mail"));

    // A row that goes away while open leaves the menu open as well (counted
    // again no sooner than the teaser's gap after the last count). The user
    // is on the modes' row with its submenu shut (back from it with Esc, or
    // passing over it): it stays shut and the next keys move in the menu.
    // (Opened under them, it took the keys: a row further up chose a mode
    // instead, and Esc shut only the submenu, leaving the menu open.)
    settle();
    const QString modesNow = std::find_if(tray.rows().begin(), tray.rows().end(), [](const TrayMenuRow& r) {
                                 return r.kind == TrayMenuRow::Kind::Submenu;
                             })->text;
    menu->setActiveAction(action(modesNow));
    QMenu* shut = action(modesNow)->menu();
    ASSERT_TRUE(testing::waitFor([&] { return shut->isVisible(); }));
    QTest::keyClick(shut, Qt::Key_Escape);
    ASSERT_FALSE(shut->isVisible());
    Q_EMIT menu->aboutToShow();
    clock.advance(std::chrono::seconds(30));
    ASSERT_TRUE(heldTeaser);
    std::exchange(heldTeaser, {})(std::nullopt);
    ASSERT_TRUE(testing::waitFor([&] { return !topTexts(menu).contains(line); }));
    settle();
    EXPECT_TRUE(menu->isVisible());
    ASSERT_NE(menu->activeAction(), nullptr);
    EXPECT_EQ(menu->activeAction()->text(), modesNow);
    ASSERT_NE(menu->activeAction()->menu(), nullptr);
    EXPECT_FALSE(menu->activeAction()->menu()->isVisible()) << "the submenu opened under the user";
    ASSERT_EQ(QApplication::activePopupWidget(), menu) << "the keys would go to the submenu";
    QTest::keyClick(menu, Qt::Key_Up);
    ASSERT_NE(menu->activeAction(), nullptr);
    EXPECT_EQ(rowText(menu->activeAction()), QStringLiteral("プライバシーモード"));
    menu->hide();
}

} // namespace
} // namespace veskaro
