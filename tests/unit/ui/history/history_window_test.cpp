// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>

#include <unicode/locid.h>

#include "app/controller/fake_dictation_engines.h"
#include "app/controller/session_fixture.h"
#include "app/dictation/recognition_plan.h"
#include "app/history/history_model.h"
#include "app/history/history_recognition.h"
#include "app/history/history_repair_sweep.h"
#include "app/history/history_view_state.h"
#include "core/history/active_recording.h"
#include "core/history/failure_note.h"
#include "core/history/recordings_in_use.h"
#include "core/kit/clock.h"
#include "core/kit/dates.h"
#include "history_fixture.h"
#include "platform/testing/fake_audio_file_player.h"
#include "platform/testing/fake_pasteboard.h"
#include "platform/testing/fake_secret_store.h"
#include "platform/testing/fake_user_defaults.h"
#include "platform/testing/fake_workspace.h"
#include "support/screenshot.h"
#include "support/wait.h"
#include "ui/common/app_scenes.h"
#include "ui/common/clamped_text_label.h"
#include "ui/common/scene_registry.h"
#include "ui/common/veskaro_style.h"
#include "ui/history/history_window.h"

namespace veskaro {
namespace {

using HistoryViewState::Action;
using HistoryViewState::Button;

const QDateTime kNewest(QDate(2025, 6, 18), QTime(11, 59), veskaro::dates::kUtc);

// ---- What the rows and the bar say, as values ------------------------------------

TEST(HistoryViewStateTest, RowButtonsFollowWhatTheRecordingHasAndWhatPlays)
{
    HistoryModel::Entry both;
    both.id = QStringLiteral("/h/a.wav");
    both.audioPath = both.id;
    both.text = QStringLiteral("テキスト");
    HistoryModel::Entry textOnly = both;
    textOnly.id = QStringLiteral("/h/b.txt");
    textOnly.audioPath.clear();
    HistoryModel::Entry audioOnly = both;
    audioOnly.text.reset();

    const Button play{Action::Play, QStringLiteral("media-playback-start"), QStringLiteral("録音を再生")};
    const Button stop{Action::Play, QStringLiteral("media-playback-stop"), QStringLiteral("停止")};
    const Button copy{Action::Copy, QStringLiteral("edit-copy"), QStringLiteral("テキストをコピー")};
    const Button reveal{Action::Reveal, QStringLiteral("folder"), QStringLiteral("ファイルマネージャで表示")};
    const Button remove{Action::Delete, QStringLiteral("user-trash"), QStringLiteral("この履歴（音声とテキスト）を削除")};
    struct Row {
        const char* name;
        HistoryModel::Entry entry;
        QString playing;
        QList<Button> expected;
    } rows[] = {
        {"audio and text", both, QString(), {play, copy, reveal, remove}},
        {"this one plays", both, both.id, {stop, copy, reveal, remove}},
        {"another plays", both, QStringLiteral("/h/other.wav"), {play, copy, reveal, remove}},
        {"no audio: no play", textOnly, QString(), {copy, reveal, remove}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HistoryViewState::rowButtons(row.entry, row.playing), row.expected);
    }

    // A recording that left no text offers 再認識, one at a time.
    HistoryModel::Entry failedAudio = audioOnly;
    failedAudio.failure = QStringLiteral("認識がタイムアウトしました");
    const QString again = QStringLiteral("いまの認識エンジンでもう一度認識し、テキストをクリップボードと履歴に入れます");
    const Button recognize{Action::RecognizeAgain, QStringLiteral("view-refresh"), again, QStringLiteral("再認識")};
    const Button running{Action::RecognizeAgain, QStringLiteral("view-refresh"), QStringLiteral("再認識しています…"),
                         QStringLiteral("再認識"), false};
    Button waiting = recognize;
    waiting.enabled = false;
    // A text the recogniser kept although its check failed it: 再認識 stays offered.
    HistoryModel::Entry checkedText = both;
    checkedText.check = QStringLiteral("最初の認識が確認に通らず、認識し直す時間が足りず、最初の認識を採用");
    HistoryModel::Entry failedNoAudio = failedAudio;
    failedNoAudio.id = QStringLiteral("/h/a.txt");
    failedNoAudio.audioPath.clear();
    // A recording its dictation still writes or recognises: nothing to
    // recognise again yet, and its delete says why it waits.
    const Button removeLater{Action::Delete, QStringLiteral("user-trash"), HistoryViewState::kDeleteInUseText, {}, false};
    struct AgainRow {
        const char* name;
        HistoryModel::Entry entry;
        QString recognizing;
        QList<Button> expected;
        bool inUse = false;
    } againRows[] = {
        {"failed", failedAudio, QString(), {recognize, play, reveal, remove}},
        // Held by its recognition until it ends, as a dictation holds its own.
        {"this one being recognised", failedAudio, failedAudio.audioPath, {running, play, reveal, removeLater}, true},
        {"another being recognised", failedAudio, QStringLiteral("/h/other.wav"), {waiting, play, reveal, remove}},
        {"failed without its recording", failedNoAudio, QString(), {reveal, remove}},
        {"a text kept after a failed check", checkedText, QString(), {recognize, play, copy, reveal, remove}},
        // A recording the program never got to recognise (ended by SIGTERM
        // mid-recording) keeps no reason: it is recognised again all the same.
        {"no text and no reason kept: no copy, but 再認識", audioOnly, QString(), {recognize, play, reveal, remove}},
        {"still in use by its dictation", audioOnly, QString(), {play, reveal, removeLater}, true},
        {"in use, with its text already written", both, QString(), {play, copy, reveal, removeLater}, true},
    };
    for (const AgainRow& row : againRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HistoryViewState::rowButtons(row.entry, QString(), row.recognizing, row.inUse), row.expected);
    }
    EXPECT_EQ(HistoryViewState::countText(12), QStringLiteral("12 件を表示（最新200件まで・新しい順）"));
    EXPECT_EQ(HistoryViewState::rowText(audioOnly),
              QStringLiteral("（テキストなし — 無音・取り消し・認識失敗などで挿入されなかった録音）"));
    // A recording whose recognition failed names the reason.
    HistoryModel::Entry failed = audioOnly;
    failed.failure = QStringLiteral("認識がタイムアウトしました（もう一度お試しください）");
    EXPECT_EQ(HistoryViewState::rowText(failed),
              QStringLiteral("（テキストなし — 認識できませんでした: 認識がタイムアウトしました（もう一度お試しください））"));
}

// ---- The window, rendered ---------------------------------------------------------

QList<QWidget*> rows(const HistoryWindow& w)
{
    return w.findChildren<QWidget*>(QStringLiteral("historyRow"));
}
QWidget* rowOf(const HistoryWindow& w, const QString& idSuffix)
{
    for (QWidget* row : rows(w)) {
        if (row->property("entryID").toString().endsWith(idSuffix))
            return row;
    }
    return nullptr;
}
QToolButton* button(QWidget* row, const QString& tooltip)
{
    if (!row)
        return nullptr;
    for (QToolButton* b : row->findChildren<QToolButton*>()) {
        if (b->toolTip() == tooltip)
            return b;
    }
    return nullptr;
}

class HistoryWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("ja_JP"), status);
    }

    std::unique_ptr<HistoryWindow> makeWindow(const QString& folder = {})
    {
        HistoryModel::Services s;
        s.folder = folder.isEmpty() ? dir.path() : folder;
        s.defaults = &defaults;
        s.clock = &clock;
        s.pasteboard = &pasteboard;
        s.player = &player;
        s.workspace = &workspace;
        s.recordingsInUse = recordingsInUse;
        s.logPath = logDir.path() + QStringLiteral("/debug-keys.log");
        s.repairSweep = &sweep;
        s.recognition = recognition;
        HistoryWindow::Hooks hooks;
        hooks.closed = [this] { ++closes; };
        return std::make_unique<HistoryWindow>(std::move(s), std::move(hooks));
    }

    static QString labelText(const QWidget& w, const char* name)
    {
        auto* l = w.findChild<QLabel*>(QString::fromUtf8(name));
        return l && l->isVisible() ? l->text() : QString();
    }
    bool showLoaded(HistoryWindow& w, qsizetype expectedRows)
    {
        w.show();
        return testing::waitFor([&] { return w.model().hasLoadedOnce() && rows(w).size() == expectedRows; });
    }

    QTemporaryDir dir;
    QTemporaryDir logDir;
    VirtualClock clock{kNewest.addDays(1)};
    FakeUserDefaults defaults;
    HistoryRepairSweep sweep;
    FakePasteboard pasteboard;
    FakeAudioFilePlayer player;
    FakeWorkspace workspace;
    int closes = 0;
    HistoryRecognition* recognition = nullptr;
    const RecordingsInUse* recordingsInUse = nullptr;
};

TEST_F(HistoryWindowTest, ShowsTheFixtureHistoryAsTheLayoutSays)
{
    testing::writeHistoryFixture(dir.path(), kNewest);
    auto w = makeWindow();
    ASSERT_TRUE(showLoaded(*w, 5));

    EXPECT_EQ(w->windowTitle(), QStringLiteral("録音履歴"));
    EXPECT_EQ(w->size(), QSize(640, 560));
    EXPECT_EQ(w->minimumSize(), QSize(560, 400));
    EXPECT_EQ(labelText(*w, "count"), QStringLiteral("5 件を表示（最新200件まで・新しい順）"));
    EXPECT_EQ(labelText(*w, "badgeNote"), HistoryViewState::kBadgeNote);
    EXPECT_TRUE(labelText(*w, "copyNote").isEmpty());

    // Rows newest first, with the locale's date and the badge of their privacy.
    const QList<QWidget*> all = rows(*w);
    ASSERT_EQ(all.size(), 5);
    EXPECT_TRUE(all[0]->property("entryID").toString().endsWith(QStringLiteral("20250618-115900.wav")));
    EXPECT_EQ(all[0]->findChild<QLabel*>(QStringLiteral("date"))->text(),
              dates::formatSkeletonInProgramLanguage(kNewest, QStringLiteral("yMMMdjmmss")));
    EXPECT_EQ(all[0]->findChild<QLabel*>(QStringLiteral("text"))->text(), QStringLiteral("明日の会議は十時からです。"));

    struct BadgeRow {
        const char* base;
        QColor colour;
        QString accessible;
    } badges[] = {
        {"115900", QColor(0x2F, 0x9E, 0x44), QStringLiteral("オンデバイス完結。外部送信なし")},
        {"115800", QColor(0x3A, 0x7B, 0xD5), QString()},
        {"115700", QColor(0x3A, 0x7B, 0xD5), QString()}, // text only: blue as well
        // No sidecar: nothing says whether it went out, and the grey badge says so.
        {"115600", QColor(0x8A, 0x8A, 0x8E), QStringLiteral("記録なし。送信の記録なし")},
    };
    QString cloudLabels[2];
    for (const BadgeRow& b : badges) {
        SCOPED_TRACE(b.base);
        QWidget* row = rowOf(*w, QString::fromUtf8(b.base) + QStringLiteral(".wav"));
        ASSERT_TRUE(row);
        auto* badge = row->findChild<HistoryPrivacyBadge*>();
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->squareColour(), b.colour);
        EXPECT_EQ(badge->findChild<QWidget*>(QStringLiteral("badgeSquare"))->size(), QSize(22, 22));
        EXPECT_FALSE(badge->toolTip().isEmpty());
        if (!b.accessible.isEmpty()) {
            EXPECT_EQ(badge->accessibleName(), b.accessible);
        }
        // The square is really painted in the class's colour.
        const QImage picture = badge->findChild<QWidget*>(QStringLiteral("badgeSquare"))->grab().toImage();
        EXPECT_EQ(picture.pixelColor(3, 18).rgb(), b.colour.rgb());
        if (QByteArray(b.base) == "115800")
            cloudLabels[0] = badge->findChild<QLabel*>(QStringLiteral("badgeLabel"))->text();
        if (QByteArray(b.base) == "115700")
            cloudLabels[1] = badge->findChild<QLabel*>(QStringLiteral("badgeLabel"))->text();
    }
    EXPECT_NE(cloudLabels[0], cloudLabels[1]); // only the label tells them apart

    // No sidecar: the placeholder in the secondary colour and no copy button.
    QWidget* silent = rowOf(*w, QStringLiteral("115600.wav"));
    EXPECT_EQ(silent->findChild<QLabel*>(QStringLiteral("badgeLabel"))->text(), QStringLiteral("送信の記録なし"));
    auto* placeholder = silent->findChild<QLabel*>(QStringLiteral("text"));
    EXPECT_EQ(placeholder->text(), QStringLiteral("（テキストなし — 無音・取り消し・認識失敗などで挿入されなかった録音）"));
    EXPECT_EQ(placeholder->palette().color(QPalette::WindowText), VeskaroColor::secondaryText(placeholder->palette()));
    EXPECT_FALSE(button(silent, QStringLiteral("テキストをコピー")));
    EXPECT_TRUE(button(silent, QStringLiteral("録音を再生")));

    // The long text stops at three lines.
    auto* longText = rowOf(*w, QStringLiteral("115500.wav"))->findChild<QLabel*>(QStringLiteral("text"));
    EXPECT_LT(longText->height(), QFontMetrics(VeskaroFont::body()).lineSpacing() * 4);
    // The count keeps a line of its own, not a narrow column beside the buttons.
    EXPECT_LT(w->findChild<QLabel*>(QStringLiteral("count"))->height(),
              QFontMetrics(VeskaroFont::secondary()).lineSpacing() * 2);

    // The bar's buttons show their whole texts at the default size.
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        if (b->isVisible()) {
            SCOPED_TRACE(b->text().toStdString());
            EXPECT_GE(b->width(), b->sizeHint().width());
        }
    }

    testing::waitFor([] { return false; }, 50); // let the last paint land
    test::saveScreenshot(*w, QStringLiteral("history-window"));
}

// One line without a break (a URL, a run of letters, an error message) wraps
// and stops within the window: no row grows wider than the list, and every
// row's buttons stay on screen.
TEST_F(HistoryWindowTest, LongLinesStayWithinTheWindow)
{
    QString url = QStringLiteral("https://example.com/search?q=");
    while (url.size() < 2000)
        url += QStringLiteral("a1b2c3d4%E3%81%82");
    url.truncate(2000);
    const QString japanese = QString(2000, QChar(0x3042)); // あ
    const QString failure = QStringLiteral("Error:") + QString(1994, QLatin1Char('x'));
    struct Item {
        const char* base;
        QString text;   // the final text, or empty for a failed recording
        QString reason; // why a failed recording gave no text
    } items[] = {
        {"20250618-115900", url, {}},
        {"20250618-115800", japanese, {}},
        {"20250618-115700", {}, failure},
    };
    int i = 0;
    for (const Item& item : items) {
        const QString base = dir.path() + QLatin1Char('/') + QString::fromUtf8(item.base);
        testing::writeAt(base + QStringLiteral(".wav"), testing::toneWav(1.0), kNewest.addSecs(-60 * i++));
        if (!item.text.isEmpty())
            testing::writeAt(base + QStringLiteral(".txt"), "engine: apple\nfinal: " + item.text.toUtf8() + "\n", kNewest);
        else
            ASSERT_TRUE(HistoryFailureNote::write(base + QStringLiteral(".wav"), item.reason));
    }
    auto w = makeWindow();
    ASSERT_TRUE(showLoaded(*w, 3));
    const int lineSpacing = QFontMetrics(VeskaroFont::body()).lineSpacing();

    for (const int width : {640, 560, 1000}) {
        SCOPED_TRACE(width);
        w->resize(width, 560);
        testing::waitFor([&] { return w->width() == width; }, 500);
        testing::waitFor([] { return false; }, 30); // let the layout settle
        auto* scroll = w->findChild<QScrollArea*>();
        ASSERT_TRUE(scroll);
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        for (QWidget* row : rows(*w)) {
            SCOPED_TRACE(row->property("entryID").toString().toStdString());
            EXPECT_LE(row->width(), scroll->viewport()->width());
            const auto buttons = row->findChildren<QToolButton*>();
            ASSERT_FALSE(buttons.isEmpty());
            for (QToolButton* b : buttons) {
                const QRect inWindow(b->mapTo(w.get(), QPoint(0, 0)), b->size());
                EXPECT_GE(inWindow.left(), 0) << b->toolTip().toStdString();
                EXPECT_LE(inWindow.right(), w->width() - 1) << b->toolTip().toStdString();
            }
            auto* text = row->findChild<ClampedTextLabel*>(QStringLiteral("text"));
            ASSERT_TRUE(text);
            EXPECT_LT(text->height(), lineSpacing * 4);
            EXPECT_TRUE(text->isCut());
        }
    }
    testing::waitFor([] { return false; }, 50);
    test::saveScreenshot(*w, QStringLiteral("history-window-long-lines"));
}

// A text cut at three lines is read whole with a click on it; its lines
// never touch, whatever font draws the kana.
TEST_F(HistoryWindowTest, ACutTextIsReadWholeWithAClick)
{
    const QString text = QString(600, QChar(0x3042)); // あ × 600
    const QString base = dir.path() + QStringLiteral("/20250618-115900");
    testing::writeAt(base + QStringLiteral(".wav"), testing::toneWav(1.0), kNewest);
    testing::writeAt(base + QStringLiteral(".txt"), "engine: apple\nfinal: " + text.toUtf8() + "\n", kNewest);
    auto w = makeWindow();
    ASSERT_TRUE(showLoaded(*w, 1));
    auto* label = rows(*w).front()->findChild<ClampedTextLabel*>(QStringLiteral("text"));
    ASSERT_TRUE(label);
    ASSERT_TRUE(label->isCut());
    EXPECT_EQ(label->toolTip(), ClampedTextLabel::kExpandHint);
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);

    // Three lines, each as tall as its glyphs: the third does not touch the second.
    QTextLayout probe(QString(40, QChar(0x3042)), label->font());
    probe.beginLayout();
    const qreal natural = std::max<qreal>(QFontMetricsF(label->font()).lineSpacing(), probe.createLine().height());
    probe.endLayout();
    EXPECT_TRUE(testing::waitFor([&] { return label->height() + 1 >= int(3 * natural); }, 1000))
        << label->height() << " < 3 × " << natural;
    const int collapsed = label->height();

    QTest::mouseClick(label, Qt::LeftButton);
    ASSERT_TRUE(testing::waitFor([&] { return label->height() > collapsed * 2; }, 1000));
    EXPECT_TRUE(label->isExpanded());
    EXPECT_FALSE(label->isCut()) << "the whole text is shown";
    EXPECT_EQ(label->toolTip(), ClampedTextLabel::kCollapseHint);
    QTest::mouseClick(label, Qt::LeftButton);
    ASSERT_TRUE(testing::waitFor([&] { return label->height() == collapsed; }, 1000));
    EXPECT_TRUE(label->isCut());
}

// The open window follows its folder: a dictation finished meanwhile shows
// without 更新.
TEST_F(HistoryWindowTest, TheOpenWindowShowsANewRecordingByItself)
{
    testing::writeHistoryFixture(dir.path(), kNewest);
    auto w = makeWindow();
    ASSERT_TRUE(showLoaded(*w, 5));
    const QString base = dir.path() + QStringLiteral("/20250618-120000");
    testing::writeAt(base + QStringLiteral(".wav"), testing::toneWav(1.0), kNewest.addSecs(60));
    testing::writeAt(base + QStringLiteral(".txt"), "engine: apple\nfinal: 新しい録音\n", kNewest.addSecs(60));
    EXPECT_TRUE(testing::waitFor([&] { return rows(*w).size() == 6; }, 3000));
    EXPECT_EQ(labelText(*w, "count"), QStringLiteral("6 件を表示（最新200件まで・新しい順）"));
}

TEST_F(HistoryWindowTest, ButtonsPlayCopyRevealDeleteAndSearch)
{
    testing::writeHistoryFixture(dir.path(), kNewest);
    auto w = makeWindow();
    ASSERT_TRUE(showLoaded(*w, 5));
    const QString a = dir.path() + QStringLiteral("/20250618-115900.wav");
    const QString b = dir.path() + QStringLiteral("/20250618-115800.wav");

    button(rowOf(*w, QStringLiteral("115900.wav")), QStringLiteral("録音を再生"))->click();
    ASSERT_TRUE(testing::waitFor([&] { return button(rowOf(*w, QStringLiteral("115900.wav")), QStringLiteral("停止")); }));
    EXPECT_EQ(player.playing(), QStringList{a});
    button(rowOf(*w, QStringLiteral("115800.wav")), QStringLiteral("録音を再生"))->click();
    ASSERT_TRUE(testing::waitFor([&] { return button(rowOf(*w, QStringLiteral("115800.wav")), QStringLiteral("停止")); }));
    EXPECT_TRUE(button(rowOf(*w, QStringLiteral("115900.wav")), QStringLiteral("録音を再生")));
    EXPECT_EQ(player.playing(), QStringList{b});

    button(rowOf(*w, QStringLiteral("115800.wav")), QStringLiteral("テキストをコピー"))->click();
    EXPECT_EQ(pasteboard.text(), QStringLiteral("見積もりを送ります。ご確認ください。"));
    // The copy says so, for a moment.
    EXPECT_EQ(labelText(*w, "copiedNote"), HistoryModel::kCopiedNote);
    clock.advance(HistoryModel::kCopiedNoteFor);
    EXPECT_TRUE(labelText(*w, "copiedNote").isEmpty());

    // Reveal selects the recording and its text, those that exist.
    button(rowOf(*w, QStringLiteral("115800.wav")), QStringLiteral("ファイルマネージャで表示"))->click();
    button(rowOf(*w, QStringLiteral("115600.wav")), QStringLiteral("ファイルマネージャで表示"))->click();
    EXPECT_EQ(workspace.revealed, (QList<QStringList>{{b, dir.path() + QStringLiteral("/20250618-115800.txt")},
                                                      {dir.path() + QStringLiteral("/20250618-115600.wav")}}));

    // Search narrows the rows; the count still tells the whole list.
    w->findChild<QLineEdit*>()->setText(QStringLiteral("会議"));
    ASSERT_TRUE(testing::waitFor([&] { return rows(*w).size() == 2; }));
    EXPECT_EQ(labelText(*w, "count"), QStringLiteral("5 件を表示（最新200件まで・新しい順）"));
    w->findChild<QLineEdit*>()->clear();
    ASSERT_TRUE(testing::waitFor([&] { return rows(*w).size() == 5; }));

    // Deleting a row is immediate, without a dialog.
    button(rowOf(*w, QStringLiteral("115700.wav")), QStringLiteral("この履歴（音声とテキスト）を削除"))->click();
    ASSERT_TRUE(testing::waitFor([&] { return rows(*w).size() == 4; }));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/20250618-115700.wav")));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/20250618-115700.txt")));

    // Closing while a recording plays stops it and drops the copy note.
    w->setCopyNote(QStringLiteral("最新の録音をコピーしました"));
    EXPECT_EQ(labelText(*w, "copyNote"), QStringLiteral("最新の録音をコピーしました"));
    w->close();
    EXPECT_TRUE(player.playing().isEmpty());
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(w->findChild<QLabel*>(QStringLiteral("copyNote"))->isHidden());
}

// A recording whose recognition timed out keeps its 再認識 button; pressed,
// the text reaches the clipboard and the row, and the bar says so.
TEST_F(HistoryWindowTest, AFailedRecordingIsRecognisedAgainFromItsRow)
{
    testing::writeHistoryFixture(dir.path(), kNewest);
    const QString failed = dir.path() + QStringLiteral("/20250618-115600.wav");
    ASSERT_TRUE(HistoryFailureNote::write(failed, QStringLiteral("認識がタイムアウトしました")));
    testing::FakeDictationEngines engines(clock);
    engines.filePasses.push_back({std::chrono::seconds(3), testing::FakeDictationEngines::Text(QStringLiteral("もう一度聞いた文"))});
    HistoryRecognition again(HistoryRecognition::Services{.clock = &clock,
                                                          .engineNow = [&engines]() -> Recogniser& {
                                                              return engines.recognisers().onDevice();
                                                          },
                                                          .pasteboard = &pasteboard,
                                                          .log = [](const QString&) {}});
    recognition = &again;
    auto w = makeWindow();
    ASSERT_TRUE(showLoaded(*w, 5));
    const QString tooltip = QStringLiteral("いまの認識エンジンでもう一度認識し、テキストをクリップボードと履歴に入れます");
    QToolButton* press = button(rowOf(*w, QStringLiteral("115600.wav")), tooltip);
    ASSERT_TRUE(press);
    EXPECT_EQ(press->text(), QStringLiteral("再認識"));
    EXPECT_FALSE(button(rowOf(*w, QStringLiteral("115900.wav")), tooltip)) << "only where recognition failed";

    press->click();
    ASSERT_TRUE(testing::waitFor([&] {
        QToolButton* running = button(rowOf(*w, QStringLiteral("115600.wav")), QStringLiteral("再認識しています…"));
        return running && !running->isEnabled();
    }));
    EXPECT_EQ(labelText(*w, "recognitionNote"), HistoryRecognition::kRunningText);
    clock.advance(std::chrono::seconds(3));
    ASSERT_TRUE(testing::waitFor([&] {
        QWidget* row = rowOf(*w, QStringLiteral("115600.wav"));
        return row && row->findChild<QLabel*>(QStringLiteral("text"))->text() == QStringLiteral("もう一度聞いた文");
    }));
    EXPECT_EQ(pasteboard.text(), QStringLiteral("もう一度聞いた文"));
    EXPECT_EQ(labelText(*w, "recognitionNote"), HistoryRecognition::kCopiedText);
    EXPECT_FALSE(button(rowOf(*w, QStringLiteral("115600.wav")), tooltip)) << "a row with its text needs it no more";
}

// On a fresh install the history folder does not exist until the first
// dictation: the button makes it, so the file manager has a folder to open.
TEST_F(HistoryWindowTest, OpenFolderMakesTheFolderOnAFreshInstall)
{
    const QString folder = dir.path() + QStringLiteral("/history");
    auto w = makeWindow(folder);
    w->show();
    ASSERT_TRUE(testing::waitFor([&] { return w->model().hasLoadedOnce(); }));
    w->findChild<QPushButton*>(QStringLiteral("openFolder"))->click();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(workspace.opened, QStringList{folder});
}

// The folder watch lists the recording of a dictation under way as soon as it
// is created. Its row may not take the file from under the recorder: delete
// is disabled and says why, the model refuses it too, and there is nothing to
// recognise again yet. Once the recording ends, the same row deletes as any
// other.
TEST_F(HistoryWindowTest, TheRecordingBeingWrittenIsNeitherDeletedNorRecognisedAgain)
{
    testing::writeHistoryFixture(dir.path(), kNewest);
    struct Recorder final : ActiveRecording {
        QString path;
        QString activeRecordingPath() const override { return path; }
    } live;
    RecordingsInUse inUse(&live);
    const QString wav = dir.path() + QStringLiteral("/20250618-115600.wav"); // no text yet
    live.path = wav;
    recordingsInUse = &inUse;
    auto w = makeWindow();
    ASSERT_TRUE(showLoaded(*w, 5));
    const QString again = QStringLiteral("いまの認識エンジンでもう一度認識し、テキストをクリップボードと履歴に入れます");

    EXPECT_FALSE(button(rowOf(*w, QStringLiteral("115600.wav")), again));
    QToolButton* waiting = button(rowOf(*w, QStringLiteral("115600.wav")), HistoryViewState::kDeleteInUseText);
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(waiting->isEnabled());
    EXPECT_FALSE(button(rowOf(*w, QStringLiteral("115600.wav")), HistoryViewState::kDeleteText));
    EXPECT_TRUE(button(rowOf(*w, QStringLiteral("115500.wav")), HistoryViewState::kDeleteText)->isEnabled());
    w->model().deleteEntry(w->model().entries().at(3));
    EXPECT_TRUE(QFileInfo::exists(wav));
    EXPECT_EQ(w->model().entries().size(), 5);

    live.path.clear();
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("更新"))
            b->click();
    }
    ASSERT_TRUE(testing::waitFor([&] { return button(rowOf(*w, QStringLiteral("115600.wav")), again); }));
    button(rowOf(*w, QStringLiteral("115600.wav")), HistoryViewState::kDeleteText)->click();
    ASSERT_TRUE(testing::waitFor([&] { return rows(*w).size() == 4; }));
    EXPECT_FALSE(QFileInfo::exists(wav));
}

TEST_F(HistoryWindowTest, DeleteAllAsksFirstAndOnlyItsDeleteButtonRemoves)
{
    testing::writeHistoryFixture(dir.path(), kNewest);
    auto w = makeWindow();
    ASSERT_TRUE(showLoaded(*w, 5));

    QMessageBox* box = w->confirmDeleteAll();
    EXPECT_EQ(box->text(), QStringLiteral("すべての録音履歴（音声とテキスト）を削除しますか？"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("この操作は取り消せません。"));
    QAbstractButton* cancel = nullptr;
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == QStringLiteral("キャンセル"))
            cancel = b;
    }
    ASSERT_TRUE(cancel);
    cancel->click();
    testing::waitFor([] { return false; }, 30);
    EXPECT_EQ(rows(*w).size(), 5);

    box = w->confirmDeleteAll();
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == QStringLiteral("すべて削除"))
            b->click();
    }
    ASSERT_TRUE(testing::waitFor([&] { return rows(*w).isEmpty(); }));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(labelText(*w, "badgeNote"), QString());
}

TEST_F(HistoryWindowTest, AnEmptyFolderSaysLoadingThenEmpty)
{
    auto w = makeWindow();
    auto* empty = [&] {
        for (QLabel* l : w->findChildren<QLabel*>()) {
            if (l->text() == QStringLiteral("読み込んでいます…"))
                return l;
        }
        return static_cast<QLabel*>(nullptr);
    }();
    ASSERT_TRUE(empty); // before the first load
    w->show();
    ASSERT_TRUE(testing::waitFor([&] { return w->model().hasLoadedOnce(); }));
    testing::waitFor([] { return false; }, 20);
    EXPECT_EQ(empty->text(), QStringLiteral("まだ録音履歴がありません"));
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(labelText(*w, "count"), QStringLiteral("0 件を表示（最新200件まで・新しい順）"));
    EXPECT_EQ(labelText(*w, "badgeNote"), QString());
    for (QPushButton* b : w->findChildren<QPushButton*>())
        EXPECT_FALSE(b->text() == QStringLiteral("すべて削除") && b->isVisible());
}

// On a fresh install the history folder appears with the first dictation,
// after the window may have opened: the watch waits above it, then follows it.
TEST_F(HistoryWindowTest, TheWatchFollowsAFolderMadeAfterTheWindowOpened)
{
    const QString folder = dir.path() + QStringLiteral("/data/history");
    auto w = makeWindow(folder);
    w->show();
    ASSERT_TRUE(testing::waitFor([&] { return w->model().hasLoadedOnce(); }));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString base = folder + QStringLiteral("/20250618-120000");
    testing::writeAt(base + QStringLiteral(".wav"), testing::toneWav(1.0), kNewest);
    testing::writeAt(base + QStringLiteral(".txt"), "engine: apple\nfinal: 最初の録音\n", kNewest);
    ASSERT_TRUE(testing::waitFor([&] { return rows(*w).size() == 1; }, 3000));
    // Followed from then on, also for what comes later.
    testing::writeAt(folder + QStringLiteral("/20250618-120100.wav"), testing::toneWav(1.0), kNewest.addSecs(60));
    EXPECT_TRUE(testing::waitFor([&] { return rows(*w).size() == 2; }, 3000));
}

// Playing a row, stopping it, a sound that ends, a deleted row and a refresh
// that finds nothing new leave the list where the user scrolled it; a load
// that lists a new recording shows the newest row.
TEST_F(HistoryWindowTest, TheListKeepsItsPlaceUnlessANewRecordingArrives)
{
    constexpr int kCount = 60; // more than one batch of rows, well below the fold
    for (int i = 0; i < kCount; ++i) {
        const QString base = dir.path() + QStringLiteral("/20250618-%1").arg(100000 + i * 100);
        testing::writeAt(base + QStringLiteral(".wav"), testing::toneWav(0.5), kNewest.addSecs(-60 * (kCount - i)));
        testing::writeAt(base + QStringLiteral(".txt"), "engine: apple\nfinal: 録音 " + QByteArray::number(i) + "\n",
                         kNewest.addSecs(-60 * (kCount - i)));
    }
    auto w = makeWindow();
    ASSERT_TRUE(showLoaded(*w, kCount));
    QScrollBar* bar = w->findChild<QScrollArea*>()->verticalScrollBar();
    ASSERT_TRUE(testing::waitFor([&] { return bar->maximum() > 1000; }));
    // Rows far down the list: the tenth oldest plays, the fifth oldest goes.
    const QString played = QStringLiteral("20250618-100900.wav");
    const QString playedPath = dir.path() + QLatin1Char('/') + played;
    auto click = [&](const QString& id, const QString& tooltip) {
        QToolButton* b = button(rowOf(*w, id), tooltip);
        ASSERT_TRUE(b) << tooltip.toStdString();
        b->click();
    };
    int reloads = 0;
    struct Step {
        const char* name;
        std::function<void()> act;
        std::function<bool()> done;
        bool toNewest = false;
    } steps[] = {
        {"play", [&] { click(played, QStringLiteral("録音を再生")); },
         [&] { return button(rowOf(*w, played), QStringLiteral("停止")) != nullptr; }},
        {"stop", [&] { click(played, QStringLiteral("停止")); },
         [&] { return button(rowOf(*w, played), QStringLiteral("録音を再生")) != nullptr; }},
        {"play to the end",
         [&] {
             click(played, QStringLiteral("録音を再生"));
             player.finish(playedPath);
         },
         [&] { return player.playing().isEmpty() && button(rowOf(*w, played), QStringLiteral("録音を再生")); }},
        // The folder watch loads the list again after the files go.
        {"delete", [&] { click(QStringLiteral("20250618-100400.wav"), HistoryViewState::kDeleteText); },
         [&] { return rows(*w).size() == kCount - 1 && w->model().reloadCount() > reloads && !w->model().isLoading(); }},
        {"refresh with nothing new", [&] { w->model().reload(); },
         [&] { return w->model().reloadCount() > reloads && !w->model().isLoading(); }},
        {"a new recording",
         [&] {
             testing::writeAt(dir.path() + QStringLiteral("/20250618-120500.wav"), testing::toneWav(0.5), kNewest.addSecs(300));
         },
         [&] { return rows(*w).size() == kCount; }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const int place = bar->maximum() * 3 / 4;
        bar->setValue(place);
        reloads = w->model().reloadCount();
        step.act();
        ASSERT_TRUE(testing::waitFor(step.done, 3000));
        // The rows are in place and laid out.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->value(), step.toNewest ? 0 : place);
    }
}

// ---- The window beside a real dictation --------------------------------------------

// The controller's dictation on scripted engines, and the history window as
// the program opens it.
class HistoryWindowDictationTest : public testing::SessionTest {
protected:
    HistoryWindow& open(AppController& c)
    {
        AppSceneServices scene;
        scene.controller = &c;
        scene.clock = &clock;
        scene.defaults = &defaults;
        scene.pasteboard = &pasteboard;
        scene.player = &player;
        scene.workspace = &workspace;
        scene.keyRing = &keyRing;
        scene.regexGuard = &regexGuard;
        scene.historyRepairSweep = &sweep;
        registerAppScenes(scenes, scene);
        return *qobject_cast<HistoryWindow*>(scenes.open(QStringLiteral("history-viewer")));
    }
    void runBackgroundJobs()
    {
        for (auto& job : std::exchange(backgroundJobs, {}))
            job();
    }

    FakeAudioFilePlayer player;
    FakeSecretStore secrets;
    KeyRing keyRing{&secrets};
    HistoryRepairSweep sweep;
    SceneRegistry scenes;
};

// Recognition reads the recording after the stop until the text is written:
// all that time its row can neither be deleted (the button says why, and the
// model refuses as well) nor recognised again. However the dictation ends,
// the row is free again.
TEST_F(HistoryWindowDictationTest, ARecordingStillRecognisedStaysUntilItsDictationEnds)
{
    using namespace std::chrono_literals;
    using C = testing::FakeDictationEngines;
    const QString again = QStringLiteral("いまの認識エンジンでもう一度認識し、テキストをクリップボードと履歴に入れます");
    struct Ending {
        const char* name;
        double seconds;
        testing::Scripted<C::CloudResult> upload;
        bool escAfterStop = false;
        bool listedAfter = true;  // the recording's row is still there
        bool againAfter = false;  // and offers 再認識
    } endings[] = {
        {"the text is written", 3, {5s, C::cloudText(QStringLiteral("届いた文です"))}},
        {"recognition fails", 0.5, {5s, unexpected(CloudRecognitionFailure(ElevenLabsEngineError::http(500, {})))},
         false, true, true},
        {"Esc after the stop", 3, {5s, C::cloudText(QStringLiteral("取り消す文"))}, true, false},
    };
    AppController& c = ready();
    HistoryWindow& w = open(c);
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        engines.uploads = {e.upload};
        record(c, e.seconds);
        c.session().toggle();
        ASSERT_EQ(c.status().kind, AppController::Status::Kind::Processing);
        const std::optional<QString> wav = lastWav();
        ASSERT_TRUE(wav);
        const QString id = QFileInfo(*wav).fileName();

        ASSERT_TRUE(testing::waitFor([&] { return button(rowOf(w, id), HistoryViewState::kDeleteInUseText); }, 3000));
        EXPECT_FALSE(button(rowOf(w, id), HistoryViewState::kDeleteInUseText)->isEnabled());
        EXPECT_FALSE(button(rowOf(w, id), again));
        for (const HistoryModel::Entry& entry : w.model().entries()) {
            if (entry.id == *wav)
                w.model().deleteEntry(entry);
        }
        EXPECT_TRUE(QFileInfo::exists(*wav));
        EXPECT_TRUE(rowOf(w, id));

        if (e.escAfterStop)
            c.session().cancelFinish(c.session().cancellableFinishID().value_or(QString()));
        clock.advance(5s);
        runBackgroundJobs();
        ASSERT_EQ(c.session().runningFinishTasks(), 0);
        EXPECT_FALSE(c.recordingsInUse().isInUse(*wav));
        if (e.listedAfter) {
            EXPECT_TRUE(testing::waitFor([&] {
                QToolButton* remove = button(rowOf(w, id), HistoryViewState::kDeleteText);
                return remove && remove->isEnabled() && (button(rowOf(w, id), again) != nullptr) == e.againAfter;
            }, 3000));
        } else {
            EXPECT_TRUE(testing::waitFor([&] { return !rowOf(w, id); }, 3000));
        }
    }
}

// A failed recording recognised again from its row is held as a dictation
// holds its own: until the pass ends, however it ends, its delete waits and
// says why, the model refuses it, and 再認識 is not offered twice. Closing
// the window ends nothing: the pass goes on and writes its text. Once it has
// ended, the row deletes whole, and no text the pass wrote is left behind as
// a row of its own.
TEST_F(HistoryWindowDictationTest, ARecordingRecognisedAgainIsHeldUntilItsRecognitionEnds)
{
    using namespace std::chrono_literals;
    using C = testing::FakeDictationEngines;
    const QString again = QStringLiteral("いまの認識エンジンでもう一度認識し、テキストをクリップボードと履歴に入れます");
    const auto limit = std::chrono::seconds(qint64(RecognitionPlan::kCloudUploadLimit));
    struct Ending {
        const char* name;
        testing::Scripted<C::CloudResult> upload;
        std::chrono::seconds until; // from the press to its end
        std::optional<QString> text; // what the row says after
        bool closeWindow = false;    // and open it again while the pass runs
    } endings[] = {
        {"the text is written", {5s, C::cloudText(QStringLiteral("聞き直した文です"))}, 5s, QStringLiteral("聞き直した文です")},
        {"recognition fails", {5s, unexpected(CloudRecognitionFailure(ElevenLabsEngineError::http(500, {})))}, 5s,
         std::nullopt},
        {"the time limit passes", {limit + 60s, C::cloudText(QStringLiteral("遅すぎた文"))}, limit + 1s, std::nullopt},
        {"the window is closed meanwhile", {5s, C::cloudText(QStringLiteral("閉じても届いた文"))}, 5s,
         QStringLiteral("閉じても届いた文"), true},
    };
    AppController& c = ready();
    const QString folder = dir.path() + QStringLiteral("/history");
    ASSERT_TRUE(QDir().mkpath(folder));
    QPointer<HistoryWindow> w = &open(c);
    int n = 0;
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        const QString wav = folder + QStringLiteral("/20250618-1159%1.wav").arg(n++, 2, 10, QLatin1Char('0'));
        testing::writeAt(wav, testing::toneWav(2), clock.now());
        ASSERT_TRUE(HistoryFailureNote::write(wav, QStringLiteral("認識がタイムアウトしました")));
        const QString id = QFileInfo(wav).fileName();
        ASSERT_TRUE(testing::waitFor([&] { return button(rowOf(*w, id), again); }, 3000));
        engines.uploads = {e.upload};
        button(rowOf(*w, id), again)->click();
        ASSERT_TRUE(c.historyRecognition().running());

        const auto held = [&] {
            QToolButton* remove = button(rowOf(*w, id), HistoryViewState::kDeleteInUseText);
            QToolButton* running = button(rowOf(*w, id), QStringLiteral("再認識しています…"));
            return remove && !remove->isEnabled() && running && !running->isEnabled() && !button(rowOf(*w, id), again)
                && !button(rowOf(*w, id), HistoryViewState::kDeleteText);
        };
        ASSERT_TRUE(testing::waitFor(held, 3000));
        for (const HistoryModel::Entry& entry : w->model().entries()) {
            if (entry.id == wav) {
                w->model().recognizeAgain(entry);
                w->model().deleteEntry(entry);
            }
        }
        EXPECT_TRUE(QFileInfo::exists(wav));
        EXPECT_TRUE(rowOf(*w, id));
        if (e.closeWindow) {
            w->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_FALSE(w);
            EXPECT_TRUE(c.recordingsInUse().isInUse(wav));
            w = qobject_cast<HistoryWindow*>(scenes.open(QStringLiteral("history-viewer")));
            ASSERT_TRUE(w);
            ASSERT_TRUE(testing::waitFor(held, 3000)) << "opened again, the row still waits";
        }

        clock.advance(e.until);
        runBackgroundJobs();
        ASSERT_TRUE(testing::waitFor([&] { return !c.historyRecognition().running(); }, 3000));
        EXPECT_EQ(engines.calls.count(QStringLiteral("upload")), n) << "recognised once per press";
        EXPECT_FALSE(c.recordingsInUse().isInUse(wav));
        EXPECT_TRUE(testing::waitFor([&] {
            QWidget* row = rowOf(*w, id);
            QToolButton* remove = button(row, HistoryViewState::kDeleteText);
            return remove && remove->isEnabled() && (button(row, again) != nullptr) == !e.text
                && (!e.text || row->findChild<QLabel*>(QStringLiteral("text"))->text() == *e.text);
        }, 3000));

        button(rowOf(*w, id), HistoryViewState::kDeleteText)->click();
        EXPECT_TRUE(testing::waitFor([&] { return !rowOf(*w, id); }, 3000));
        EXPECT_FALSE(QFileInfo::exists(wav));
        EXPECT_FALSE(QFileInfo::exists(HistoryText::sidecarPath(wav)));
        w->model().reload();
        EXPECT_TRUE(testing::waitFor([&] { return !w->model().isLoading(); }, 3000));
        EXPECT_FALSE(rowOf(*w, id));
    }
}

} // namespace
} // namespace veskaro
