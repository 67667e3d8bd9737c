// SPDX-License-Identifier: MIT
// Recognisers and formatters for the session tests: each call answers what
// the test queued, after the queued delay of virtual time, and is noted. The
// two recognisers stand where the program registers its own, under their
// stored raw values; the cloud one hears its upload as the real one does.
#pragma once

#include <chrono>
#include <deque>

#include <QStringList>

#include "app/dictation/dictation_formatters.h"
#include "core/history/history_text.h"
#include "core/kit/clock.h"
#include "core/kit/engine_raw_values.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"
#include "core/recognition/common/engine_registry.h"

namespace veskaro::testing {

// Plays scripted recognisers and formatters to the code under test. A scripted call notes itself
// in `calls`, takes its answer, sleeps that answer's delay on the shared clock and then returns
// the result, so a delayed answer arrives when the test has moved time that far. The nested
// recognisers and sessions reach the scripts through a reference to the fake and read its public
// fields when they are called, which lets a test change them between dictations. The fake has to
// outlive whatever still holds its recognisers or sessions.
template <class T>
struct Scripted {
    std::chrono::milliseconds delay{0};
    T result;
};

class FakeDictationEngines final : public DictationFormatters {
public:
    using Text = Expected<QString, RecognitionError>;
    using Formatted = Expected<QString, FormatterFailure>;

    // A recogniser's failure, its cause named for the log.
    static RecognitionError failed(const QString& description, const QString& cause = QStringLiteral("fake failure"))
    {
        return {RecognitionError::What::Recognition, description, cause};
    }

    using LiveSession = LiveRecognition;
    using PartialHandler = Recogniser::PartialHandler;
    using CloudResult = Expected<ScribeDictationResult, CloudRecognitionFailure>;

    explicit FakeDictationEngines(Clock& clock) : m_clock(clock)
    {
        // The registry already holds OnDevice from its member initialiser; Cloud joins in the
        // body, when the fields it reads through the owner are initialised.
        m_recognisers.add(std::make_unique<Cloud>(*this));
    }

    // The recognisers the controller and the plan are handed.
    EngineRegistry& recognisers() { return m_recognisers; }

    class Session final : public LiveSession {
    public:
        Session(FakeDictationEngines& owner) : m_owner(owner) {}
        void feed(const PcmBuffer&) override { ++fed; }
        QCoro::Task<Expected<QString, RecognitionError>> finish(CancellationToken) override
        {
            // The owner is bound to a local before the first suspension. After the sleep the
            // coroutine touches nothing of the session itself, so the session may be destroyed
            // while the answer is still on its way.
            FakeDictationEngines& owner = m_owner;
            owner.calls << QStringLiteral("session.finish");
            // Copied, not used up: each finish gives this text again until the test sets another,
            // and a change during the sleep does not reach the answer already taken.
            const Scripted<Text> answer = owner.sessionFinal;
            co_await owner.m_clock.sleep(answer.delay);
            co_return answer.result;
        }
        QCoro::Task<void> cancel() override
        {
            m_owner.calls << QStringLiteral("session.cancel");
            co_return;
        }
        // Atomic, so the count holds even if audio is fed from another thread than the one that
        // reads it.
        std::atomic<int> fed{0};

    private:
        FakeDictationEngines& m_owner;
    };

    class OnDevice final : public Recogniser {
    public:
        explicit OnDevice(FakeDictationEngines& owner) : m_owner(owner) {}
        QString rawValue() const override { return QString(kOnDeviceEngineRawValue); }
        QString displayName() const override { return QStringLiteral("端末内（オンデバイス）"); }
        QString logName() const override { return QStringLiteral("端末内(whisper.cpp)"); }
        bool isCloud() const override { return false; }
        bool isAvailable() const override { return m_owner.ready; }
        // Needs both flags: modelInMemory starts true, but with ready at its default of false the
        // model counts as not loaded.
        bool isLoaded() const override { return m_owner.ready && m_owner.modelInMemory; }
        bool hearsWhileSpoken() const override { return true; }
        QCoro::Task<Expected<std::shared_ptr<LiveRecognition>, RecognitionError>>
        openSession(QStringList, PartialHandler onPartial) override
        {
            FakeDictationEngines& owner = m_owner;
            owner.calls << QStringLiteral("makeSession");
            // Kept before the error is looked at, so a refused opening replaces the handler too.
            // Tests call it to play partial texts, and an empty one means that no preview was
            // asked for.
            owner.partial = onPartial;
            if (owner.sessionError)
                co_return unexpected(*owner.sessionError);
            auto session = std::make_shared<Session>(owner);
            // Kept for the test as well, which can then look at the session after the program has
            // let go of it.
            owner.sessions.push_back(session);
            co_return std::shared_ptr<LiveRecognition>(session);
        }
        QCoro::Task<Expected<HeardRecording, RecognitionError>> transcribeRecording(QString path, double,
                                                                                   CancellationToken cancel) override
        {
            // Goes through transcribeFile, so a recording is noted as "file" and uses up one entry
            // of filePasses.
            auto passing = transcribeFile(path, cancel);
            const Text text = co_await std::move(passing);
            if (!text)
                co_return unexpected(text.error());
            co_return HeardRecording{*text, {}};
        }
        QCoro::Task<Expected<QString, RecognitionError>> transcribeFile(QString, CancellationToken) override
        {
            FakeDictationEngines& owner = m_owner;
            owner.calls << QStringLiteral("file");
            // With nothing queued the pass succeeds with an empty text and no delay; a failure has
            // to be queued.
            const Scripted<Text> answer = take(owner.filePasses, Scripted<Text>{{}, Text(QString())});
            co_await owner.m_clock.sleep(answer.delay);
            co_return answer.result;
        }

    private:
        FakeDictationEngines& m_owner;
    };

    class Cloud final : public Recogniser {
    public:
        explicit Cloud(FakeDictationEngines& owner) : m_owner(owner) {}
        QString rawValue() const override { return QString(kElevenLabsEngineRawValue); }
        QString displayName() const override { return QStringLiteral("ElevenLabs Scribe v2（クラウド・高精度）"); }
        QString logName() const override { return QStringLiteral("ElevenLabs"); }
        bool isCloud() const override { return true; }
        QString historyToken() const override { return HistoryText::Parsed::scribeToken; }
        bool isAvailable() const override { return m_owner.cloudKey; }
        bool hearsWhileSpoken() const override { return false; }
        QCoro::Task<Expected<HeardRecording, RecognitionError>> transcribeRecording(QString, double seconds,
                                                                                   CancellationToken) override
        {
            FakeDictationEngines& owner = m_owner;
            owner.calls << QStringLiteral("upload");
            owner.uploadSeconds = seconds;
            ScribeDictationResult fallback;
            // An unscripted upload succeeds too, with a default-built result.
            const Scripted<CloudResult> answer = take(owner.uploads, Scripted<CloudResult>{{}, CloudResult(fallback)});
            co_await owner.m_clock.sleep(answer.delay);
            // The real engine's own conversion turns the result or failure into a HeardRecording
            // or an error, so a change there reaches these tests too.
            co_return ElevenLabsRecogniser::heard(answer.result);
        }
        QCoro::Task<Expected<QString, RecognitionError>> transcribeFile(QString, CancellationToken) override
        {
            m_owner.calls << QStringLiteral("cloud.file");
            co_return QString();
        }
        void releaseSpent() override { ++m_owner.spentUploadReleases; }

    private:
        FakeDictationEngines& m_owner;
    };

    QCoro::Task<Expected<QString, ClaudeError>> formatWithClaude(QString text, FormattingContext context) override
    {
        calls << QStringLiteral("claude:") + text;
        contexts.push_back(context);
        // Unlike the recognisers, an unscripted formatter call fails, here with Transport: a test
        // that expects formatted text must queue it, and one that wants failures leaves the queue
        // empty.
        const auto answer = take(claude, Scripted<Expected<QString, ClaudeError>>{{}, unexpected(ClaudeError::of(ClaudeError::Kind::Transport))});
        co_await m_clock.sleep(answer.delay);
        co_return answer.result;
    }
    bool onDeviceFormatterAvailable() const override { return formatterAvailable; }
    void prewarmOnDevice(const FormattingContext&) override { calls << QStringLiteral("prewarm"); }
    QCoro::Task<Expected<QString, FormatterFailure>> formatOnDevice(QString text, FormattingContext context,
                                                                 CancellationToken) override
    {
        calls << QStringLiteral("device-format:") + text;
        contexts.push_back(context);
        const auto answer = take(onDeviceFormat, Scripted<Formatted>{{}, unexpected(FormatterFailure{QStringLiteral("x")})});
        co_await m_clock.sleep(answer.delay);
        co_return answer.result;
    }

    static CloudResult cloudText(const QString& text)
    {
        ScribeDictationResult r;
        r.text = text;
        r.payloadBytes = 12345;
        r.payloadIsFLAC = true;
        return r;
    }

    bool ready = false;
    // Given back while the cloud is chosen: a preview does not load it.
    bool modelInMemory = true;
    bool cloudKey = true;
    bool formatterAvailable = false;
    std::optional<RecognitionError> sessionError;
    Scripted<Text> sessionFinal{{}, Text(QString())};
    std::deque<Scripted<CloudResult>> uploads;
    std::deque<Scripted<Text>> filePasses;
    std::deque<Scripted<Expected<QString, ClaudeError>>> claude;
    std::deque<Scripted<Formatted>> onDeviceFormat;
    std::vector<std::shared_ptr<Session>> sessions;
    std::vector<FormattingContext> contexts;
    PartialHandler partial;
    // Below any real length, so it shows that no upload has happened yet.
    double uploadSeconds = -1;
    int spentUploadReleases = 0;
    QStringList calls;

private:
    template <class T>
    static T take(std::deque<T>& queue, T fallback)
    {
        if (queue.empty())
            return fallback;
        // Copied before pop_front, which destroys the element a reference would still point to.
        T front = queue.front();
        queue.pop_front();
        return front;
    }
    Clock& m_clock;
    // Declared last: the fields its OnDevice reads through the reference are initialised before
    // it, and it is destroyed before they are.
    EngineRegistry m_recognisers{std::make_unique<OnDevice>(*this)};
};

} // namespace veskaro::testing
