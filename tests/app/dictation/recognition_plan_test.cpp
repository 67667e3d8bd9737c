// SPDX-License-Identifier: MIT
// The plan on its own: which passes run, what the session is told while they
// run, and how each way ends. The whole dictations around it are in
// session_test.cpp.
#include <gtest/gtest.h>

#include "app/controller/fake_dictation_engines.h"
#include "app/controller/session_fixture.h"
#include "app/dictation/recognition_plan.h"
#include "core/history/history_text.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"
#include "core/recognition/on_device/on_device_recogniser.h"
#include "core/recognition/on_device/on_device_speech_engine.h"
#include "platform/testing/fake_audio_converter.h"
#include "platform/testing/fake_on_device_speech.h"
#include "support/pending_task.h"

namespace veskaro::testing {
namespace {

using namespace std::chrono_literals;
using Plan = RecognitionPlan;

// Awaits the task and leaves its result where the test can poll it. A QCoro task starts at once,
// so one that need not wait has filled `into` when this returns. Both parameters are taken by
// value: the coroutine frame then owns the task and a share of the result, and stays valid after
// the caller's scope has gone.
template <class T>
QCoro::Task<void> collect(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> into)
{
    *into = co_await std::move(task);
}

// Advances virtual time until `done`, at most two minutes of it.
template <class Done>
void runUntil(VirtualClock& clock, Done done)
{
    // 1200 steps of 100 ms make 120 s. `done` is checked before each step, so a task that has
    // already ended costs no virtual time. Running out of steps is not reported here, which is why
    // the callers assert their result afterwards.
    for (int i = 0; i < 1200 && !done(); ++i)
        clock.advance(100ms);
}

// Holds the scripted engines and the virtual clock that the plans under test share. One test walks
// through many rows on the same fixture, so whatever a row changes here has to be set again for
// the next one, while the plan itself is made fresh.
class RecognitionPlanTest : public ::testing::Test {
protected:
    Plan makePlan()
    {
        // The plan gets a pointer to `duration` and a callback that reads `privacy` through
        // `this`, so it must not outlive the fixture. Because the callback reads the flag when
        // asked, a test sets it without rebuilding the dependencies.
        return Plan(Plan::Dependencies{.clock = clock,
                                       .fullyOnDevice = [this] { return privacy; },
                                       .recognisers = engines.recognisers(),
                                       .audioDuration = &duration,
                                       .enginePreparing = [] { return false; }});
    }

    // Declared before `engines`, which is constructed from it; members are initialised in
    // declaration order.
    VirtualClock clock;
    FakeDictationEngines engines{clock};
    FixedDuration duration;
    bool privacy = false;
};

// Two names for the same cloud recogniser: kCloud is what the plan is given to choose it, kScribe
// is what is expected in `cloudSent` once audio has gone to it.
const QString kScribe = HistoryText::Parsed::scribeToken;
const QString kCloud = rawValue(ElevenLabsRecogniser::kind);
// The statuses are compared word for word and in order, so a changed wording in the plan has to be
// changed here too. kRescueStatus also decides below whether a text must be marked as rescued from
// a cloud error.
const QString kRescueStatus = QStringLiteral("クラウド認識が使えないので、オンデバイスで認識しています…");
const QString kRetryStatus = QStringLiteral("認識できなかったので、オンデバイスでやり直しています…");
const QString kNumberStatus = QStringLiteral("数字を確かめています…");
const QString kPrivacyStatus = QStringLiteral("プライバシーモードのため、オンデバイスで認識中…");

// Each row scripts the engines, runs one plan in virtual time and then compares three things: the
// engine calls in order, the statuses told, and the kind of outcome with its contents.
TEST_F(RecognitionPlanTest, EachPathRunsItsPassesTellsItsStatusAndEnds)
{
    using C = FakeDictationEngines;
    // The rows take their expected description and cause from this same value, so they check that
    // the cloud's error comes through unchanged without repeating its words.
    const auto serverError = unexpected(CloudRecognitionFailure(ElevenLabsEngineError::http(500, {})));
    // Each value stands for one alternative of the outcome variant, and the switch at the end of
    // the loop picks its checks by it.
    enum class Ends { Text, Failure, Cancelled };
    // When `cancelled` starts to answer true: before the run begins, or halfway through the first
    // pass. In the second case the pass has already started and its result still has to be dealt
    // with.
    enum class Esc { Never, BeforeTheStop, DuringTheFirstPass };
    // The defaults describe a cloud dictation that ends in a text, so a row names just what
    // differs. Designated initialisers must follow the declaration order, which matters when a
    // field is added.
    struct Row {
        const char* name;
        bool liveSession = false;
        bool privacy = false;
        std::deque<Scripted<C::CloudResult>> uploads = {};
        std::deque<Scripted<C::Text>> filePasses = {};
        Esc esc = Esc::Never;
        Ends ends = Ends::Text;
        // For a text this is the raw text, for a failure the error's description. A cancelled row
        // leaves it empty, as there is no text to compare.
        QString text = {};
        QString cause = {}; // of a failure, for the log
        // The engine the outcome must name, not the one asked for: the recording is made with the
        // cloud in all rows. After the number check it stays the cloud, although the final wording
        // came from the device's pass.
        EngineKind engine = ElevenLabsRecogniser::kind;
        // Where the audio went, whatever came of it. It stays filled when the upload failed, when
        // the device supplied the text and when the user cancelled.
        QSet<QString> cloudSent = {};
        QStringList calls;
        QStringList statuses = {};
    };
    // The counter word row shows a whole path: the upload answers after 1 s with 番目の会議室, which
    // lacks its number, so the plan tells kNumberStatus and runs a pass over the file. That
    // answers 1 s later with 3番目の会議室, which becomes the text. With Esc during the upload the same
    // cloud text leads to no second pass and a cancelled outcome.
    const std::vector<Row> rows = {
        // --- The first pass decides ---
        {.name = "the live session heard it all",
         .liveSession = true,
         .text = QStringLiteral("話した文"),
         .engine = EngineKind::OnDevice,
         .calls = {QStringLiteral("session.finish")}},
        {.name = "privacy mode: one pass over the file",
         .privacy = true,
         .filePasses = {{1s, C::Text(QStringLiteral("端末で"))}},
         .text = QStringLiteral("端末で"),
         .engine = EngineKind::OnDevice,
         .calls = {QStringLiteral("file")},
         .statuses = {kPrivacyStatus}},
        {.name = "the cloud's text",
         .uploads = {{1s, C::cloudText(QStringLiteral("雲の文"))}},
         .text = QStringLiteral("雲の文"),
         .cloudSent = {kScribe},
         .calls = {QStringLiteral("upload")}},
        // --- Second passes on the device ---
        {.name = "a failed upload rescued on the device",
         .uploads = {{1s, serverError}},
         .filePasses = {{1s, C::Text(QStringLiteral("救出"))}},
         .text = QStringLiteral("救出"),
         .engine = EngineKind::OnDevice,
         .cloudSent = {kScribe},
         .calls = {QStringLiteral("upload"), QStringLiteral("file")},
         .statuses = {kRescueStatus}},
        {.name = "a failed upload the device cannot rescue: the cloud's error",
         .uploads = {{1s, serverError}},
         .filePasses = {{1s, C::Text(QString())}},
         .ends = Ends::Failure,
         .text = serverError.error.description(),
         .cause = serverError.error.logSafeDescription(),
         .cloudSent = {kScribe},
         .calls = {QStringLiteral("upload"), QStringLiteral("file")},
         .statuses = {kRescueStatus}},
        {.name = "an empty cloud text tried again",
         .uploads = {{1s, C::cloudText(QString())}},
         .filePasses = {{1s, C::Text(QStringLiteral("やり直し"))}},
         .text = QStringLiteral("やり直し"),
         .engine = EngineKind::OnDevice,
         .cloudSent = {kScribe},
         .calls = {QStringLiteral("upload"), QStringLiteral("file")},
         .statuses = {kRetryStatus}},
        {.name = "a counter word without its number",
         .uploads = {{1s, C::cloudText(QStringLiteral("番目の会議室"))}},
         .filePasses = {{1s, C::Text(QStringLiteral("3番目の会議室"))}},
         .text = QStringLiteral("3番目の会議室"),
         .cloudSent = {kScribe},
         .calls = {QStringLiteral("upload"), QStringLiteral("file")},
         .statuses = {kNumberStatus}},
        // --- Esc inside the cancel window: no second pass, no status ---
        {.name = "Esc during the upload: its text stays out and is not checked again",
         .uploads = {{1s, C::cloudText(QStringLiteral("番目の会議室"))}},
         .esc = Esc::DuringTheFirstPass,
         .ends = Ends::Cancelled,
         .cloudSent = {kScribe},
         .calls = {QStringLiteral("upload")}},
        {.name = "Esc during a failing upload: no rescue",
         .uploads = {{1s, serverError}},
         .esc = Esc::DuringTheFirstPass,
         .ends = Ends::Failure,
         .text = serverError.error.description(),
         .cause = serverError.error.logSafeDescription(),
         .cloudSent = {kScribe},
         .calls = {QStringLiteral("upload")}},
        {.name = "Esc before the stop in privacy mode: the pass runs, its status is not shown",
         .privacy = true,
         .filePasses = {{1s, C::Text(QStringLiteral("端末で"))}},
         .esc = Esc::BeforeTheStop,
         .ends = Ends::Cancelled,
         .engine = EngineKind::OnDevice,
         .calls = {QStringLiteral("file")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engines.calls.clear();
        engines.uploads = row.uploads;
        engines.filePasses = row.filePasses;
        // Set for all rows, though only the live session row expects `session.finish` among its
        // calls; in the others a finish would show up as an extra call.
        engines.sessionFinal = {1s, C::Text(QStringLiteral("話した文"))};
        privacy = row.privacy;
        std::shared_ptr<LiveRecognition> live;
        if (row.liveSession) {
            auto made = std::make_shared<std::optional<Expected<std::shared_ptr<LiveRecognition>, RecognitionError>>>();
            // The session is opened on the device recogniser directly, since run() expects to be
            // handed one that is already open. The fake opens it without waiting, so the result
            // can be asserted before any time has passed.
            [[maybe_unused]] auto making = collect(engines.recognisers().onDevice().openSession({}, {}), made);
            ASSERT_TRUE(made->has_value() && **made);
            live = ***made;
            // Drops what opening the session recorded, so the row compares only the calls made by
            // the plan's run.
            engines.calls.clear();
        }
        Plan plan = makePlan();
        bool escaped = row.esc == Esc::BeforeTheStop;
        QStringList statuses;
        // Two layers of optional: the outer one is filled when the task has ended, the inner one
        // is empty when the plan was gone before it could finish.
        auto outcome = std::make_shared<std::optional<std::optional<Plan::Outcome>>>();
        // The recording's path names no real file, because the passes answer from their scripts.
        // The callbacks hold references to `escaped` and `statuses`, so the run has to end before
        // this row's variables go.
        [[maybe_unused]] auto running = collect(
            plan.run(Plan::Recording{.engine = kCloud,
                                     .chosen = kCloud,
                                     .session = live,
                                     .audioPath = QStringLiteral("/nonexistent/recording.wav"),
                                     .recordedSeconds = 3.0},
                     Plan::Reports{.cancelled = [&] { return escaped; },
                                   .progress = [&](const QString& text) { statuses << text; }}),
            outcome);
        if (row.esc == Esc::DuringTheFirstPass) {
            // The first pass takes 1 s, so 500 ms lands in its middle: it is already under way,
            // and about 500 ms remain when Esc takes effect.
            clock.advance(500ms);
            escaped = true;
        }
        runUntil(clock, [&] { return outcome->has_value(); });
        // Checks both layers, since the code below dereferences through them to the variant
        // itself.
        ASSERT_TRUE(outcome->has_value() && **outcome) << "the plan ended";
        const Plan::Outcome& ended = ***outcome;
        EXPECT_EQ(engines.calls, row.calls) << engines.calls.join(u'|').toStdString();
        // Compares the whole list, so a status told twice, or told after Esc, fails the row as
        // well.
        EXPECT_EQ(statuses, row.statuses) << statuses.join(u'|').toStdString();
        switch (row.ends) {
        case Ends::Text: {
            // get_if gives null when the variant holds another alternative; the assertion then
            // stops the test before the pointer is used.
            const auto* text = std::get_if<Plan::Recognition>(&ended);
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->rawText, row.text);
            EXPECT_EQ(text->historyEngine(), rawValue(row.engine));
            EXPECT_EQ(text->cloudSent, row.cloudSent);
            // Only the pass after a failed upload counts as a rescue. The retry after an empty
            // cloud text and the number check also run on the device, but there the cloud had
            // answered without an error.
            EXPECT_EQ(text->rescuedFromCloudError, row.statuses == QStringList{kRescueStatus});
            break;
        }
        case Ends::Failure: {
            const auto* failure = std::get_if<Plan::Failure>(&ended);
            ASSERT_NE(failure, nullptr);
            EXPECT_EQ(failure->error.description, row.text);
            EXPECT_EQ(failure->error.cause, row.cause) << "the cloud's own cause goes on unchanged";
            EXPECT_EQ(failure->engine->rawValue(), rawValue(row.engine));
            EXPECT_EQ(failure->cloudSent, row.cloudSent);
            break;
        }
        // A cancelled outcome still names its engine and where the audio went: Esc during the
        // upload comes too late to keep the recording off the cloud.
        case Ends::Cancelled: {
            const auto* cancelled = std::get_if<Plan::Cancelled>(&ended);
            ASSERT_NE(cancelled, nullptr);
            EXPECT_EQ(cancelled->engine->rawValue(), rawValue(row.engine));
            EXPECT_EQ(cancelled->cloudSent, row.cloudSent);
            break;
        }
        }
    }
}

// Destroys the plan while its upload is still pending. The waiting coroutine must then end by
// itself with an empty inner optional, and must not report anything through the callbacks.
TEST_F(RecognitionPlanTest, APlanGoneWhileItWaitsEndsWithNothing)
{
    // The answer is due at 5 s and the plan goes at 1 s, so the upload is still 4 s from answering
    // when its owner disappears.
    engines.uploads = {{5s, FakeDictationEngines::cloudText(QStringLiteral("遅い返事"))}};
    auto outcome = std::make_shared<std::optional<std::optional<Plan::Outcome>>>();
    bool told = false;
    {
        // The inner block sets the plan's lifetime. `outcome` and `told` live outside it because
        // they are still written or read after the plan has gone.
        Plan plan = makePlan();
        [[maybe_unused]] auto running = collect(
            plan.run(Plan::Recording{.engine = kCloud,
                                     .chosen = kCloud,
                                     .audioPath = QStringLiteral("/nonexistent/recording.wav"),
                                     .recordedSeconds = 3.0},
                     Plan::Reports{.cancelled = [&] { return false; },
                                   .progress = [&](const QString&) { told = true; }}),
            outcome);
        clock.advance(1s);
    }
    runUntil(clock, [&] { return outcome->has_value(); });
    ASSERT_TRUE(outcome->has_value());
    // The first check is that the task ended at all; this one looks at the inner optional, which
    // must hold no outcome.
    EXPECT_FALSE(**outcome);
    EXPECT_FALSE(told);
}

// Covers the choice made before recording: open a session that recognises, open one that merely
// previews, open nothing, or fail with words for the user.
TEST_F(RecognitionPlanTest, TheStartOpensTheSessionThePathNeeds)
{
    // The message the fake device fails with. Both failing rows must contain it, alone or after
    // another explanation.
    const QString unusable = QStringLiteral("この環境では端末内の音声認識を利用できません");
    struct Row {
        const char* name;
        // `engine` is the choice the dictation started with, `engineNow` the one in force when the
        // session is opened. With the cloud first and the device second, the device wins and a
        // recognising session is opened.
        EngineKind engine = ElevenLabsRecogniser::kind;
        EngineKind engineNow = ElevenLabsRecogniser::kind;
        bool secureField = false;
        bool ready = true;
        bool modelInMemory = true;
        // Becomes the partial text handler below: without it the handler stays empty, and the
        // cloud path has no reason to open a preview.
        bool livePreview = true;
        bool deviceFails = false;
        QStringList calls;
        // A recognising session supplies the dictation's text, a preview just shows words while
        // the cloud gets the recording. No row expects both.
        bool recognising = false;
        bool preview = false;
        // Filled means that open() must fail with a description starting like this. Empty means
        // that it must succeed, even when no session is opened.
        QString errorStart = {};
    };
    const std::vector<Row> rows = {
        {.name = "the cloud: a preview for the panel",
         .calls = {QStringLiteral("makeSession")},
         .preview = true},
        {.name = "the cloud without the panel's live text: nothing opened", .livePreview = false, .calls = {}},
        {.name = "the cloud before the model is ready: nothing opened", .ready = false, .calls = {}},
        {.name = "the cloud with the model given back: not loaded for a preview", .modelInMemory = false, .calls = {}},
        {.name = "the device", .engine = EngineKind::OnDevice, .engineNow = EngineKind::OnDevice,
         .calls = {QStringLiteral("makeSession")}, .recognising = true},
        {.name = "a password field keeps a cloud dictation on the device", .secureField = true,
         .calls = {QStringLiteral("makeSession")}, .recognising = true},
        {.name = "the device chosen while the start ran", .engineNow = EngineKind::OnDevice,
         .calls = {QStringLiteral("makeSession")}, .recognising = true},
        {.name = "the device cannot: its own words", .engine = EngineKind::OnDevice,
         .engineNow = EngineKind::OnDevice, .deviceFails = true, .calls = {QStringLiteral("makeSession")},
         .errorStart = unusable},
        {.name = "a password field the device cannot take: says why the cloud was refused", .secureField = true,
         .deviceFails = true, .calls = {QStringLiteral("makeSession")},
         .errorStart = QStringLiteral("パスワード欄のため、クラウドへは送らず")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engines.calls.clear();
        engines.ready = row.ready;
        engines.modelInMemory = row.modelInMemory;
        // Cleared explicitly for the rows that do not fail, because the engines are shared and an
        // error set by one row would otherwise reach the next.
        engines.sessionError = row.deviceFails ? std::optional(FakeDictationEngines::failed(unusable)) : std::nullopt;
        Plan plan = makePlan();
        auto opened = std::make_shared<std::optional<std::optional<Expected<Plan::Sessions, RecognitionError>>>>();
        Recogniser::PartialHandler onPartial;
        if (row.livePreview)
            onPartial = [](const QString&) {};
        [[maybe_unused]] auto opening = collect(plan.open(Plan::Start{.engine = rawValue(row.engine),
                                                                      .engineNow = rawValue(row.engineNow),
                                                                      .secureField = row.secureField,
                                                                      .onPartial = onPartial}),
                                                opened);
        runUntil(clock, [&] { return opened->has_value(); });
        ASSERT_TRUE(opened->has_value() && **opened);
        const Expected<Plan::Sessions, RecognitionError>& result = ***opened;
        // An empty list proves that no session was even attempted, which the null pointers checked
        // below could not show by themselves.
        EXPECT_EQ(engines.calls, row.calls) << engines.calls.join(u'|').toStdString();
        if (!row.errorStart.isEmpty()) {
            ASSERT_FALSE(result);
            EXPECT_TRUE(result.error().description.startsWith(row.errorStart)) << result.error().description.toStdString();
            // For the password field the description begins with why the cloud was refused and
            // must still carry the device's own words; the prefix check alone would not notice
            // them missing.
            EXPECT_TRUE(result.error().description.contains(unusable)) << result.error().description.toStdString();
            EXPECT_EQ(result.error().cause, QStringLiteral("fake failure")) << "the recogniser's cause goes on unchanged";
            // A failed result holds no sessions, so the pointer checks below do not apply.
            continue;
        }
        ASSERT_TRUE(result) << result.error().description.toStdString();
        EXPECT_EQ(result->recognising != nullptr, row.recognising);
        EXPECT_EQ(result->preview != nullptr, row.preview);
    }
}

// The dictionary's and the screen's words steer whisper in every dictation,
// and the live text is asked for whenever the panel shows one: on the device
// and in the cloud's preview alike, whatever other settings say.
TEST_F(RecognitionPlanTest, HintsAndLiveTextReachTheRecogniserOnEveryPath)
{
    // This test uses the real on-device engine and recogniser over a fake platform layer, so the
    // request can be inspected as it arrives there. Each object is handed ones declared above it,
    // and they are destroyed in reverse order.
    FakeOnDeviceSpeech speech;
    speech.languages = {{QStringLiteral("ja-JP"), QStringLiteral("ja")}};
    speech.installed = {QStringLiteral("ja")};
    FakeAudioConverterFactory converters;
    OnDeviceSpeechEngine engine(QStringLiteral("ja-JP"), speech, converters);
    // The engine has to be prepared before the rows open sessions on it. Both the settling and the
    // result of the preparation are asserted.
    const auto prepared = settle(engine.prepare());
    ASSERT_TRUE(prepared && *prepared);
    EngineRegistry real(std::make_unique<OnDeviceRecogniser>(&engine));
    // A null argument is enough here: the test opens sessions and runs no recognition pass, so
    // nothing is uploaded.
    real.add(std::make_unique<ElevenLabsRecogniser>(nullptr));
    Plan plan(Plan::Dependencies{.clock = clock,
                                 .fullyOnDevice = [] { return false; },
                                 .recognisers = real,
                                 .audioDuration = &duration,
                                 .enginePreparing = [] { return false; }});
    const QStringList hints{QStringLiteral("議事録"), QStringLiteral("ぎじろく"), QStringLiteral("Veskaro")};
    struct Row {
        const char* name;
        EngineKind engine;
        bool secureField = false;
    };
    const Row rows[] = {
        {.name = "the device", .engine = EngineKind::OnDevice},
        {.name = "the cloud's preview", .engine = ElevenLabsRecogniser::kind},
        {.name = "a password field kept on the device", .engine = ElevenLabsRecogniser::kind, .secureField = true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList live;
        auto opened = std::make_shared<std::optional<std::optional<Expected<Plan::Sessions, RecognitionError>>>>();
        [[maybe_unused]] auto opening = collect(
            plan.open(Plan::Start{.engine = rawValue(row.engine),
                                  .engineNow = rawValue(row.engine),
                                  .secureField = row.secureField,
                                  .hints = hints,
                                  .onPartial = [&live](const QString& text) { live << text; }}),
            opened);
        runUntil(clock, [&] { return opened->has_value(); });
        ASSERT_TRUE(opened->has_value() && **opened && ***opened);
        ASSERT_FALSE(speech.recognitions.empty());
        // `speech` collects the recognitions of all rows, so the last one belongs to the session
        // just opened.
        FakeLiveRecognition& recognition = *speech.recognitions.back();
        EXPECT_EQ(recognition.request.hints, hints);
        EXPECT_TRUE(recognition.request.volatileResults);
        // Delivers a text that is not final yet. It must come out of the handler given to open(),
        // exactly once and unchanged.
        recognition.deliver(QStringLiteral("今日は"), /*isFinal=*/false);
        EXPECT_EQ(live, QStringList{QStringLiteral("今日は")});
        // Ends the session while `live`, which its handler refers to, still exists.
        recognition.cancel();
    }
}

// A recogniser registered beside the program's two, as a new engine would be:
// the plan asks it for the recording it was chosen for, the history marks its
// own word, and the device rescues it as it rescues the cloud.
TEST_F(RecognitionPlanTest, ARecogniserRegisteredBesideTheTwoIsAskedLikeThem)
{
    // A cloud recogniser that works on the finished recording. Its raw value, by which the plan
    // finds it, and its history token, which marks the results, are both "third", so the
    // expectations below use one word for both.
    class Third final : public Recogniser {
    public:
        explicit Third(QStringList& calls) : m_calls(calls) {}
        QString rawValue() const override { return QStringLiteral("third"); }
        QString displayName() const override { return QStringLiteral("三番目"); }
        QString logName() const override { return QStringLiteral("三番目"); }
        bool isCloud() const override { return true; }
        QString historyToken() const override { return QStringLiteral("third"); }
        bool isAvailable() const override { return true; }
        // Together with isCloud this leads to a preview session on the device instead of a
        // recognising one.
        bool hearsWhileSpoken() const override { return false; }
        QCoro::Task<Expected<HeardRecording, RecognitionError>> transcribeRecording(QString, double,
                                                                                   CancellationToken) override
        {
            // Recorded before the outcome is decided, so a refused attempt is listed too. The list
            // is the one the fake engines write to, which makes the order between this recogniser
            // and the device's pass visible.
            m_calls << QStringLiteral("third");
            if (fails)
                co_return unexpected(RecognitionError{RecognitionError::What::Recognition, QStringLiteral("だめ"),
                                                      QStringLiteral("third: refused"), /*audioSent=*/true});
            co_return HeardRecording{QStringLiteral("三番目の文"), QStringLiteral("送信 3KB")};
        }
        QCoro::Task<Expected<QString, RecognitionError>> transcribeFile(QString, CancellationToken) override
        {
            // The rescue does not come from here: it is the device's file pass that supplies 救出
            // below.
            co_return QString();
        }
        bool fails = false;

    private:
        QStringList& m_calls;
    };
    auto owned = std::make_unique<Third>(engines.calls);
    // The reference is taken before ownership moves to the registry. Moving the unique_ptr leaves
    // the object where it is, so `third.fails` can still be switched between the runs.
    Third& third = *owned;
    engines.recognisers().add(std::move(owned));
    engines.ready = true;

    Plan plan = makePlan();
    auto opened = std::make_shared<std::optional<std::optional<Expected<Plan::Sessions, RecognitionError>>>>();
    [[maybe_unused]] auto opening = collect(
        plan.open(Plan::Start{.engine = QStringLiteral("third"), .engineNow = QStringLiteral("third"),
                              .onPartial = [](const QString&) {}}),
        opened);
    runUntil(clock, [&] { return opened->has_value(); });
    ASSERT_TRUE(opened->has_value() && **opened && ***opened);
    EXPECT_TRUE((***opened)->preview) << "it hears the file: the device shows the words coming";
    EXPECT_FALSE((***opened)->recognising);

    // The same plan serves both runs. First the recogniser's own text is kept; then it fails and
    // the device's pass replaces it.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "rescued by the device" : "its own text");
        third.fails = fails;
        engines.calls.clear();
        // Scripted in both runs. In the first it has to stay unused, which the expected calls
        // confirm by listing "third" alone.
        engines.filePasses = {{1s, FakeDictationEngines::Text(QStringLiteral("救出"))}};
        auto outcome = std::make_shared<std::optional<std::optional<Plan::Outcome>>>();
        [[maybe_unused]] auto running = collect(
            plan.run(Plan::Recording{.engine = QStringLiteral("third"),
                                     .chosen = QStringLiteral("third"),
                                     .audioPath = QStringLiteral("/nonexistent/recording.wav"),
                                     .recordedSeconds = 3.0},
                     Plan::Reports{.cancelled = [] { return false; }, .progress = [](const QString&) {}}),
            outcome);
        runUntil(clock, [&] { return outcome->has_value(); });
        ASSERT_TRUE(outcome->has_value() && **outcome);
        const auto* text = std::get_if<Plan::Recognition>(&***outcome);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->rawText, fails ? QStringLiteral("救出") : QStringLiteral("三番目の文"));
        // The history names the engine whose text was kept, so a rescued text carries the device's
        // word although "third" was chosen.
        EXPECT_EQ(text->historyEngine(), fails ? QStringLiteral("apple") : QStringLiteral("third"));
        EXPECT_EQ(text->cloudSent, QSet<QString>{QStringLiteral("third")});
        // The note comes with the recogniser's own result, so a text from the rescue has none.
        EXPECT_EQ(text->transferNote, fails ? QString() : QStringLiteral("送信 3KB"));
        EXPECT_EQ(engines.calls, fails ? (QStringList{QStringLiteral("third"), QStringLiteral("file")})
                                       : QStringList{QStringLiteral("third")});
    }
}

} // namespace
} // namespace veskaro::testing
