// SPDX-License-Identifier: MIT
#include <QDir>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>

#include "app/controller/controller_fixture.h"
#include "app/dictation/copy_latest.h"
#include "app/dictation/session_report_texts.h"
#include "core/history/statistics_aggregation.h"
#include "core/kit/dates.h"
#include "core/recognition/cloud/scribe_upload_race.h"

namespace veskaro::testing {
namespace {

using namespace std::chrono_literals;
using namespace SessionReport;

TEST(SessionReportTest, SlowMicrophoneStartLine)
{
    // The limit is 0.30 seconds and belongs to the slow side: 0.29 gives no line, 0.30 gives one.
    EXPECT_EQ(slowMicStartLine(0.29, 0.5, std::nullopt), std::nullopt);
    // The two missing values are independent, and each has its own wording: one for no breakdown
    // of the opening time, one for a first sound that has not arrived.
    EXPECT_EQ(slowMicStartLine(0.30, std::nullopt, std::nullopt),
              QStringLiteral("マイクが開くまで 0.30 秒（内訳なし）・最初の音はまだ届いていない"));
    // The four parts add up to the 1.234 seconds in total. Each figure is rounded to two decimals
    // by itself, so 0.634 reads 0.63 and the total 1.23.
    EXPECT_EQ(slowMicStartLine(1.234, 1.5, AudioRecorder::StartTimings{0.1, 0.2, 0.3, 0.634}),
              QStringLiteral("マイクが開くまで 1.23 秒（列待ち 0.10 / マイク指定 0.20 / 準備 0.30 / 始動 0.63）・最初の音まで 1.50 秒"));
}

TEST(SessionReportTest, SlowFinishLine)
{
    const QDateTime t0(QDate(2026, 3, 1), QTime(10, 0), veskaro::dates::kUtc);
    // Turns millisecond offsets from t0 into the seven moments of a dictation. The list must hold
    // at least seven numbers, because the entries are read by index without a check.
    auto times = [&](std::initializer_list<int> ms) {
        std::vector<QDateTime> at;
        for (int m : ms)
            at.push_back(t0.addMSecs(m));
        return FinishTimes{at[0], at[1], at[2], at[3], at[4], at[5], at[6]};
    };
    const QString cloud = QStringLiteral("ElevenLabs");
    const QString device = QStringLiteral("端末内(whisper.cpp)");
    // Each stage is the gap between two neighbouring moments: 0 to 100 is the stop (0.10), 100 to
    // 500 the recognition (0.40), and so on to the insertion, 950 to 1000. The total runs from the
    // first moment to the last. The upload note is appended, with 12 * 1024 bytes shown as 12KB.
    EXPECT_EQ(slowFinishLine(times({0, 100, 500, 600, 900, 950, 1000}), cloud, FormatterEngineKind::Claude, 1,
                             ScribeUploadNote{12 * 1024, true}.logFragment()),
              QStringLiteral("止めてから入るまで 1.00 秒（停止 0.10 / 認識 0.40 / 前処理 0.10 / 整形 0.30 / 後処理 0.05 / 挿入 0.05）"
                             "・ElevenLabs＋Claude・送信 flac 12KB"));
    // 990 ms in all is not yet slow, while the 1000 ms of the case above is.
    EXPECT_EQ(slowFinishLine(times({0, 0, 0, 0, 0, 0, 990}), device, std::nullopt, 1, {}),
              std::nullopt);
    // Recognition dated before the stop (a clock adjusted): no line however long.
    EXPECT_EQ(slowFinishLine(times({0, 5000, 4000, 6000, 7000, 8000, 9000}), device, std::nullopt, 1, {}),
              std::nullopt);
    // The number of lines is shown only when there are several: 3 adds a multiplier, while the 1
    // in the first case added nothing.
    const auto lines = slowFinishLine(times({0, 0, 0, 0, 2000, 2000, 2000}), device, FormatterEngineKind::OnDevice, 3, {});
    ASSERT_TRUE(lines);
    EXPECT_TRUE(lines->endsWith(QStringLiteral("・端末内(whisper.cpp)＋ローカルモデル×3行")));
    // Without a formatter the line says so outright, so that a formatting time of 2.00 seconds is
    // not read as a model's work.
    const auto none = slowFinishLine(times({0, 0, 0, 0, 2000, 2000, 2000}), device, std::nullopt, 1, {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->endsWith(QStringLiteral("・端末内(whisper.cpp)・整形なし")));
}

TEST(SessionReportTest, EmptyResultOutcome)
{
    const QDateTime stop(QDate(2026, 3, 1), QTime(10, 0), veskaro::dates::kUtc);
    // A recording with a weak signal; only the device name varies between the cases.
    const auto quiet = [](std::optional<QString> name) { return AudioRecorder::RecordingSignal{0.19f, 1.0, std::move(name)}; };
    // Four ways to get no outcome. The recording is too short (890 ms, where 900 is enough), its
    // start is unknown, the last flag is set, or the first flag is not set.
    EXPECT_EQ(emptyResultOutcome(true, stop.addMSecs(-890), stop, quiet(std::nullopt), false), std::nullopt);
    EXPECT_EQ(emptyResultOutcome(true, std::nullopt, stop, quiet(std::nullopt), false), std::nullopt);
    EXPECT_EQ(emptyResultOutcome(true, stop.addMSecs(-900), stop, quiet(std::nullopt), true), std::nullopt);
    EXPECT_EQ(emptyResultOutcome(false, stop.addSecs(-5), stop, quiet(std::nullopt), false), std::nullopt);

    // Blanks and line breaks around the device name are removed before it goes into either text.
    EXPECT_EQ(emptyResultOutcome(true, stop.addMSecs(-900), stop, quiet(QStringLiteral("  USB マイク\n")), false),
              (EmptyResultOutcome{QStringLiteral("マイクに声が届いていません（USB マイク）"),
                                  QStringLiteral("（マイクに声が届いていません: USB マイク）"), false}));
    const QString longName = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"); // 30 characters
    // A name of 30 characters is cut after 22, here after the V, and an ellipsis is added, so that
    // the menu line stays short.
    EXPECT_EQ(emptyResultOutcome(true, stop.addSecs(-2), stop, quiet(longName), false)->lastText,
              QStringLiteral("（マイクに声が届いていません: ABCDEFGHIJKLMNOPQRSTUV…）"));
    // A device name of this form means nothing to the user, so the notice leaves it out together
    // with its parentheses.
    EXPECT_EQ(emptyResultOutcome(true, stop.addSecs(-2), stop, quiet(QStringLiteral("CADefaultDeviceAggregate-9")), false)->notice,
              QStringLiteral("マイクに声が届いていません"));
    // With 0.2 and 2 as the first two values, against 0.19 and 1.0 above, the signal counts as a
    // voice that was not understood. The text then no longer blames the microphone.
    EXPECT_EQ(emptyResultOutcome(true, stop.addSecs(-2), stop, AudioRecorder::RecordingSignal{0.2f, 2, std::nullopt}, false),
              (EmptyResultOutcome{QStringLiteral("聞き取れませんでした"), QStringLiteral("（聞き取れませんでした）"), false}));

    // True only if there was text before the rules ran and nothing but blanks afterwards. Text
    // that the rules merely changed does not count as erased.
    EXPECT_TRUE(rulesErasedText(QStringLiteral("えーと"), QStringLiteral(" \n")));
    EXPECT_FALSE(rulesErasedText(QStringLiteral("\u3000"), QString())); // U+3000 ideographic space is blank
    EXPECT_FALSE(rulesErasedText(QStringLiteral("a"), QStringLiteral("b")));
}

TEST(SessionReportTest, InsertionDidNotLandLines)
{
    struct Row {
        bool palette, onClipboard, replaced;
        QString menu, notice;
        bool password = false; // a password field's dictation: no text to name, no history
        // Three cases: no value names Ctrl+V, a key name is used as given, and a present but empty
        // string means that this terminal has no key for pasting.
        std::optional<QString> key = std::nullopt; // a terminal's paste key
        bool unconfirmed = false; // the paste went out, and nothing read it
    };
    const QString t = QStringLiteral("本文");
    // Rows that stop early take the defaults of the last three fields: no password field, the
    // ordinary paste key, and a failure that is certain. When the text is not on the clipboard,
    // the line never mentions lost contents, even with replaced set.
    const std::vector<Row> rows = {
        {false, true, false, QStringLiteral("（入りませんでした。Ctrl+Vで貼り付け）本文"), QStringLiteral("文字が入りませんでした。Ctrl+V で貼り付けられます")},
        {false, true, true, QStringLiteral("（入りませんでした。Ctrl+Vで貼り付け）本文"), QStringLiteral("文字が入りませんでした。Ctrl+V で貼り付けられます（コピー中の内容は消えました）")},
        {false, false, true, QStringLiteral("（入りませんでした。録音履歴から）本文"), QStringLiteral("文字が入りませんでした。録音履歴から取り出せます")},
        {true, true, false, QStringLiteral("（絵文字が入りませんでした。Ctrl+Vで貼り付け）本文"), QStringLiteral("絵文字が入りませんでした。Ctrl+V で貼り付けられます")},
        {true, true, true, QStringLiteral("（絵文字が入りませんでした。Ctrl+Vで貼り付け）本文"), QStringLiteral("絵文字が入りませんでした。Ctrl+V で貼り付けられます（コピー中の内容は消えました）")},
        {true, false, false, QStringLiteral("（絵文字が入りませんでした。もう一度押してください）本文"), QStringLiteral("絵文字が入りませんでした。もう一度押してみてください")},
        {false, true, false, QStringLiteral("（入りませんでした。Ctrl+Vで貼り付け）"), QStringLiteral("文字が入りませんでした。Ctrl+V で貼り付けられます"), true},
        {false, false, false, QStringLiteral("（入りませんでした。パスワード欄の文字は残していません）"),
         QStringLiteral("文字が入りませんでした。パスワード欄の文字は履歴にも残していないので、もう一度話してください"), true},
        // Left for a terminal: its own key, never Ctrl+V, which it takes as a character.
        {false, true, true, QStringLiteral("（入りませんでした。Shift+Insertで貼り付け）本文"),
         QStringLiteral("文字が入りませんでした。Shift+Insert で貼り付けられます（コピー中の内容は消えました）"), false,
         QStringLiteral("Shift+Insert")},
        {false, false, false, QStringLiteral("（入りませんでした。録音履歴から）本文"),
         QStringLiteral("文字が入りませんでした。録音履歴から取り出せます"), false, QStringLiteral("Shift+Insert")},
        // A terminal with no key that pastes what was left (xterm whose
        // selection refused the text): it is on the clipboard, and no key named.
        {false, true, true, QStringLiteral("（入りませんでした。この端末にはキーで貼れません）本文"),
         QStringLiteral("文字が入りませんでした。クリップボードに入れましたが、この端末にはキーで貼り付けられません（コピー中の内容は消えました）"),
         false, QString()},
        // A paste nothing read may have arrived or not: said so, with where the text is.
        {false, true, true, QStringLiteral("（入ったか不明。Shift+Insertで貼り付け）本文"),
         QStringLiteral("文字が入ったか確かめられませんでした。入っていなければ Shift+Insert で貼り付けられます（コピー中の内容は消えました）"),
         false, QStringLiteral("Shift+Insert"), true},
        {false, true, false, QStringLiteral("（入ったか不明。Ctrl+Vで貼り付け）本文"),
         QStringLiteral("文字が入ったか確かめられませんでした。入っていなければ Ctrl+V で貼り付けられます"), false, std::nullopt,
         true},
        {false, false, true, QStringLiteral("（入ったか不明。録音履歴から）本文"),
         QStringLiteral("文字が入ったか確かめられませんでした。入っていなければ録音履歴から取り出せます"), false, std::nullopt, true},
        {false, false, false, QStringLiteral("（入ったか不明。パスワード欄の文字は残していません）"),
         QStringLiteral("文字が入ったか確かめられませんでした。入っていなければ、パスワード欄の文字は履歴にも残していないので、もう一度話してください"), true, std::nullopt, true},
        {true, true, false, QStringLiteral("（絵文字が入ったか不明。Ctrl+Vで貼り付け）本文"),
         QStringLiteral("絵文字が入ったか確かめられませんでした。入っていなければ Ctrl+V で貼り付けられます"), false, std::nullopt, true},
        {true, false, false, QStringLiteral("（絵文字が入ったか不明。もう一度押してください）本文"),
         QStringLiteral("絵文字が入ったか確かめられませんでした。入っていなければもう一度押してみてください"), false, std::nullopt,
         true},
    };
    for (const Row& row : rows) {
        // The rows have no names, so the expected notice identifies the one that failed.
        SCOPED_TRACE(row.notice.toStdString());
        // A password row passes no text, and that absence is how the function learns of the
        // password field. The menu line then ends after the closing parenthesis, and where the
        // history would have been named the user is asked to speak again.
        EXPECT_EQ(insertionDidNotLandLines(TextInserter::InsertionFailure{row.onClipboard, row.replaced, row.key,
                                                                          row.unconfirmed},
                                           row.password ? std::nullopt : std::optional(t), row.palette),
                  (NotLandedLines{row.menu, row.notice}));
    }
}

// A password field's dictation is kept in no history: whatever became of
// it, no line sends the user there, and a copy that failed asks for it again.
TEST(SessionReportTest, NoLineOfAPasswordDictationSendsTheUserToTheHistory)
{
    using O = TextInserter::Outcome;
    const QString history = QStringLiteral("録音履歴");
    const QString sayAgain = QStringLiteral("もう一度話してください");
    std::vector<O> outcomes;
    // The kinds are walked by number, from 0 to TerminalPasteRefused. This covers them all only
    // while that one is the last and the numbers have no gaps, so a kind added behind it needs a
    // new bound here.
    for (int k = 0; k <= int(O::Kind::TerminalPasteRefused); ++k) {
        // 0 leaves the outcome plain and 1 to 4 each switch on one special condition. The
        // conditions are tried one at a time, never combined.
        for (const int flags : {0, 1, 2, 3, 4}) {
            O o = O::of(O::Kind(k));
            // The two held flags are set together, as one condition.
            o.heldVisibleContent = flags == 1;
            o.heldUnrestorableContent = flags == 1;
            o.clipboardProtected = flags == 2;
            o.clipboardWriteFailed = flags == 3;
            // An empty but present key is the case of a terminal that nothing can be pasted into
            // with a key.
            if (flags == 4)
                o.pasteKey = QString();
            outcomes.push_back(o);
        }
    }
    for (const O& outcome : outcomes) {
        // The trace gives only the kind, not the flags; the text streamed after each check helps
        // to tell the variants apart.
        SCOPED_TRACE(int(outcome.kind));
        const InsertionOutcomeLines lines = insertionOutcomeLines(outcome, /*fromEmojiPalette=*/false, /*passwordDictation=*/true);
        EXPECT_FALSE(lines.note.contains(history)) << lines.note.toStdString();
        // Having no notice is allowed here, and counts as an empty text that cannot mention the
        // history.
        EXPECT_FALSE(lines.notice.value_or(QString()).contains(history)) << lines.notice.value_or(QString()).toStdString();
        const CopyOnlyLines copied = copyOnlyLines(outcome, /*passwordDictation=*/true);
        EXPECT_FALSE(copied.note.contains(history)) << copied.note.toStdString();
        // A copy for a password dictation brings up a notice exactly when writing to the clipboard
        // failed. In every other case the note alone has to do.
        EXPECT_EQ(copied.notice.has_value(), outcome.clipboardWriteFailed);
        if (outcome.clipboardWriteFailed) {
            EXPECT_TRUE(copied.notice->endsWith(sayAgain)) << copied.notice->toStdString();
        }
    }
    // The images kept over an unverified paste: the text is in no history either.
    EXPECT_EQ(insertionOutcomeLines(O::of(O::Kind::HeldVisibleClipboardWithoutPasting), false, true).notice,
              QStringLiteral("コピー中の画像やファイルを守るため、貼りませんでした。パスワード欄の文字は履歴にも残していないので、もう一度話してください"));
    // Neither on the clipboard nor replaced, and no text given: nothing of the dictation is left
    // to fetch, so speaking again is the only advice that works.
    const NotLandedLines notLanded = insertionDidNotLandLines(TextInserter::InsertionFailure{false, false}, std::nullopt, false);
    EXPECT_FALSE(notLanded.menu.contains(history));
    EXPECT_TRUE(notLanded.notice.endsWith(sayAgain)) << notLanded.notice.toStdString();
}

TEST(CopyLatestTest, PreviewsAndTexts)
{
    using namespace CopyLatest;
    // The empty line leaves no trace: line breaks in a row become a single space.
    EXPECT_EQ(copyLatestPreview(QStringLiteral("一行目\n\n三行目"), 12), QStringLiteral("一行目 三行目"));
    // Exactly twelve characters fit and stay as they are. The thirteenth, in the next case, is
    // what brings the cut, and the ellipsis comes on top of the twelve.
    EXPECT_EQ(copyLatestPreview(QStringLiteral("あいうえおかきくけこさし"), 12), QStringLiteral("あいうえおかきくけこさし"));
    EXPECT_EQ(copyLatestPreview(QStringLiteral("あいうえおかきくけこさしす"), 12), QStringLiteral("あいうえおかきくけこさし…"));
    // A carriage return with a line feed counts as one break, and the Unicode line separator
    // U+2028 counts as a break too.
    EXPECT_EQ(copyLatestPreview(QStringLiteral("a\r\nb\u2028c"), 12), QStringLiteral("a b c"));
    // Each result of the copy is a type of its own, and the overloaded notice picks the sentence
    // by that type. Only a successful copy carries text.
    EXPECT_EQ(copyLatestNotice(Copied{QStringLiteral("こんにちは")}), QStringLiteral("「こんにちは」をコピーしました（Ctrl+V で貼れます）"));
    EXPECT_EQ(copyLatestNotice(NothingToCopy{}), QStringLiteral("コピーできる履歴の文字がありません"));
    EXPECT_EQ(copyLatestNotice(ClipboardWriteFailed{}), QStringLiteral("クリップボードに書き込めませんでした"));
    // The history window words the same results differently from the notice, so a change to one
    // set of texts does not reach the other.
    EXPECT_EQ(copyLatestHistoryWindowNote(Copied{QStringLiteral("こんにちは")}),
              QStringLiteral("いちばん新しい文字「こんにちは」をクリップボードに入れました（Ctrl+V で貼れます）"));
    EXPECT_EQ(copyLatestHistoryWindowNote(NothingToCopy{}), QStringLiteral("クリップボードに入れられる文字がありませんでした"));
}

class HistoryFolderTest : public ControllerTest {
protected:
    // Inside the fixture's own directory, so each test sees only the recordings that it added
    // itself.
    QString folder() const { return dir.path() + QStringLiteral("/history"); }
    // A recording (and, with a text, its sidecar) dated `minutesAgo` before now.
    void addRecording(const QString& base, int minutesAgo, std::optional<QString> finalText)
    {
        QDir().mkpath(folder());
        // File dates come from the real time and not from the fixture's virtual clock; advancing
        // that clock does not make a recording older.
        const QDateTime when = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
        // Writes a file and then dates it. The assertion inside leaves only this lambda, not the
        // test.
        auto touch = [&](const QString& path, const QByteArray& bytes) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            // The bytes must reach the file before its date is set: a later write of buffered data
            // would move the modification time back to now.
            f.flush();
            f.setFileTime(when, QFileDevice::FileModificationTime);
        };
        // Just the four letters of the header and no sound, which is enough for tests that only
        // look for texts.
        touch(folder() + QLatin1Char('/') + base + QStringLiteral(".wav"), QByteArray("RIFF"));
        // No value means no sidecar at all, as for a recording still in work. An empty string does
        // write a sidecar, but with an empty final text.
        if (finalText)
            touch(folder() + QLatin1Char('/') + base + QStringLiteral(".txt"),
                  (QStringLiteral("raw: x\nengine: apple\nfinal: ") + *finalText + QLatin1Char('\n')).toUtf8());
    }
};

TEST_F(HistoryFolderTest, TheNewestTextIsFoundAmongTheFiftyNewest)
{
    addRecording(QStringLiteral("20260301-100000"), 10, QStringLiteral("古いほう"));
    addRecording(QStringLiteral("20260301-110000"), 5, std::nullopt); // still being processed
    // The newer recording has no sidecar, so the search passes over it and goes on to the older
    // one.
    EXPECT_EQ(CopyLatest::latestHistoryText(folder()), QStringLiteral("古いほう"));

    // Fifty recordings with empty texts, dated 4, 3 and 2 minutes ago (i / 20 gives 0, 1 or 2).
    // All are newer than the two above, so they fill the fifty places searched and the older text
    // is no longer reached.
    for (int i = 0; i < 50; ++i)
        addRecording(QStringLiteral("20260302-%1").arg(100000 + i), 4 - i / 20, QString());
    EXPECT_EQ(CopyLatest::latestHistoryText(folder()), std::nullopt);
}

// Nobody asked for the copy that opening the history makes: an image on the
// clipboard is kept, while the copy-latest key replaces it as asked.
TEST_F(HistoryFolderTest, TheAutomaticCopyNeverDestroysANonTextClipboard)
{
    addRecording(QStringLiteral("20260301-100000"), 1, QStringLiteral("最新の文"));
    AppController& c = make();
    clock.runDue();
    c.setStatus(AppController::Status::idle());
    c.settings().setCopyLatestOnHistoryOpen(true);
    // The clipboard now belongs to another program and holds only an image, the content that the
    // automatic copy must not touch.
    pasteboard.copyByOtherProgram({{QStringLiteral("image/png"), QByteArray("\x89PNG")}});

    // The call is not awaited here; the test waits for its visible effect, the note, instead.
    [[maybe_unused]] auto open = c.copyLatestForHistoryOpenIfEnabled();
    ASSERT_TRUE(waitFor([&] { return c.historyOpenCopyNote().has_value(); }));
    EXPECT_TRUE(pasteboard.holdsType(QStringLiteral("image/png")));
    // The note says the image was kept, not that the clipboard failed.
    EXPECT_EQ(c.historyOpenCopyNote(), QStringLiteral("コピー中の画像やファイルを守るため、クリップボードはそのままにしました"));

    // Same text and same clipboard as before, but now the user asked for it, so the image gives
    // way.
    [[maybe_unused]] auto key = c.copyLatestAndNotify();
    ASSERT_TRUE(waitFor([&] { return c.insertNotice().has_value(); }));
    EXPECT_EQ(pasteboard.text(), QStringLiteral("最新の文"));
    EXPECT_FALSE(pasteboard.holdsType(QStringLiteral("image/png")));
    EXPECT_EQ(c.insertNotice(), QStringLiteral("「最新の文」をコピーしました（Ctrl+V で貼れます）"));
    EXPECT_TRUE(c.insertNoticeIsConfirmation());

    // The note belongs to one opening of the window and goes when the window closes.
    c.historyWindowClosed();
    EXPECT_EQ(c.historyOpenCopyNote(), std::nullopt);
}

// Occupies every thread of the global pool until released, so that work
// queued meanwhile (the copy's search of the history folder) cannot finish
// before the test has acted, however fast the machine or idle the pool.
class HeldThreadPool {
public:
    // One job for each thread the pool may run. With fewer, a free thread could take the search
    // and finish it early.
    HeldThreadPool() : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        // Shared with the jobs: a job may still be leaving acquire() after
        // this object is gone.
        for (int i = 0; i < m_threads; ++i)
            QThreadPool::globalInstance()->start([gates = m_gates] {
                // Reports that this job has a thread, then blocks that thread until the gate
                // opens.
                gates->started.release();
                gates->open.acquire();
            });
        // Waits up to ten seconds for all the jobs to be running. If other work keeps a thread
        // busy for that long the result is false, and the test must not rely on the pool being
        // held.
        m_holding = m_gates->started.tryAcquire(m_threads, 10'000);
    }
    // Opens the gate also when a failed assertion leaves the test early; otherwise the blocked
    // jobs would keep the global pool's threads for good.
    ~HeldThreadPool() { release(); }
    [[nodiscard]] bool holding() const { return m_holding; }
    void release()
    {
        // Gives one permit to each job and sets the count to zero, so a second call, such as the
        // destructor's after an explicit release, does nothing.
        if (m_threads > 0)
            m_gates->open.release(std::exchange(m_threads, 0));
    }

private:
    struct Gates {
        QSemaphore started;
        QSemaphore open;
    };
    std::shared_ptr<Gates> m_gates = std::make_shared<Gates>();
    // The number of jobs still to be let go; zero once they have been released.
    int m_threads;
    bool m_holding = false;
};

// The copy for an opening that the user already closed again still fills the
// clipboard, but leaves no note for a later window to show.
TEST_F(HistoryFolderTest, ACopyForAClosedHistoryWindowLeavesNoNote)
{
    addRecording(QStringLiteral("20260301-100000"), 1, QStringLiteral("最新の文"));
    AppController& c = make();
    clock.runDue();
    c.setStatus(AppController::Status::idle());
    c.settings().setCopyLatestOnHistoryOpen(true);
    QSignalSpy noteChanges(&c, &AppController::historyOpenCopyNoteChanged);

    // Taken before the copy starts, so the search for the text can only wait in the queue.
    HeldThreadPool pool;
    ASSERT_TRUE(pool.holding());
    [[maybe_unused]] auto open = c.copyLatestForHistoryOpenIfEnabled();
    // The window closes while the search is still held back. This order is the point of the test,
    // and without the held pool it would depend on timing.
    c.historyWindowClosed();
    pool.release();
    // The filled clipboard shows that the copy ran to its end, so the missing note below is not
    // just a note that has yet to come.
    ASSERT_TRUE(waitFor([&] { return pasteboard.text() == QStringLiteral("最新の文"); }));
    EXPECT_EQ(c.historyOpenCopyNote(), std::nullopt);
    EXPECT_EQ(noteChanges.count(), 1) << "only the closing is announced";
}

TEST(TeaserTest, TeaserText)
{
    // The thousands separators follow the default locale, which is shared by the whole process. It
    // is fixed for this test and set to the C locale at the end.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    // The saved time goes into both the month and the total, so the counts and characters decide
    // which of the two is shown.
    auto stats = [](qint64 monthCount, qint64 monthChars, qint64 allChars, double savedSeconds) {
        HistoryStats s;
        s.month.count = monthCount;
        s.month.chars = monthChars;
        s.month.timeSavedSeconds = savedSeconds;
        s.all.count = 5;
        s.all.chars = allChars;
        s.all.timeSavedSeconds = savedSeconds;
        return s;
    };
    // 29 seconds saved are too few to mention, so the line speaks only of the characters.
    EXPECT_EQ(StatsTeaser::teaserText(stats(3, 1234, 5000, 29)), QStringLiteral("今月 1,234字を音声入力"));
    // Nothing this month, so the total takes over. 90 seconds are 1.5 minutes, rounded up to 2.
    EXPECT_EQ(StatsTeaser::teaserText(stats(0, 0, 56, 90)), QStringLiteral("累計 56字・約2分節約"));
    EXPECT_EQ(StatsTeaser::teaserText(stats(0, 0, 0, 0)), std::nullopt);
    // 60 * 1500 seconds are 1500 minutes. They are written without a separator, unlike the 12,000
    // characters beside them.
    EXPECT_EQ(StatsTeaser::teaserText(stats(2, 12000, 12000, 60 * 1500)), QStringLiteral("今月 12,000字・約1500分節約"));
    QLocale::setDefault(QLocale::c());
}

TEST_F(HistoryFolderTest, TheTeaserCountsTheHistoryWhenAskedAndTheFirstRequestRunsAtOnce)
{
    addRecording(QStringLiteral("20260301-100000"), 1, QStringLiteral("こんにちは"));
    AppController& c = make();
    // Not at start: the scan waits for the menu that shows it.
    EXPECT_FALSE(c.statsTeaser().has_value());
    c.refreshStatsTeaser();
    // There is no waiting between the request and this check: the first refresh must have its
    // result ready when it returns.
    ASSERT_TRUE(c.statsTeaser().has_value());
    // Five characters for こんにちは. Only the ending is compared, which leaves open whether the line
    // speaks of the month or of the total.
    EXPECT_TRUE(c.statsTeaser()->endsWith(QStringLiteral("5字を音声入力"))) << c.statsTeaser()->toStdString();
}

} // namespace
} // namespace veskaro::testing
