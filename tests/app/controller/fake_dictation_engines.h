// SPDX-License-Identifier: MIT
// Recognisers and formatters for the session tests: each call answers what
// the test queued, after the queued delay of virtual time, and is noted.
#pragma once

#include <chrono>
#include <deque>

#include <QStringList>

#include "app/dictation_engines.h"
#include "core/kit/clock.h"

namespace veskaro::testing {

template <class T>
struct Scripted {
    std::chrono::milliseconds delay{0};
    T result;
};

class FakeDictationEngines final : public DictationEngines {
public:
    using Text = Expected<QString, RecognitionError>;
    using Formatted = Expected<QString, EngineFailure>;

    // A recogniser's failure, its cause named for the log.
    static RecognitionError failed(const QString& description, const QString& cause = QStringLiteral("fake failure"))
    {
        return {RecognitionError::What::Recognition, description, cause};
    }

    explicit FakeDictationEngines(Clock& clock) : m_clock(clock) {}

    class Session final : public LiveSession {
    public:
        Session(FakeDictationEngines& owner) : m_owner(owner) {}
        void feed(const PcmBuffer&) override { ++fed; }
        QCoro::Task<Expected<QString, RecognitionError>> finish(CancellationToken) override
        {
            FakeDictationEngines& owner = m_owner;
            owner.calls << QStringLiteral("session.finish");
            const Scripted<Text> answer = owner.sessionFinal;
            co_await owner.m_clock.sleep(answer.delay);
            co_return answer.result;
        }
        QCoro::Task<void> cancel() override
        {
            m_owner.calls << QStringLiteral("session.cancel");
            co_return;
        }
        std::atomic<int> fed{0};

    private:
        FakeDictationEngines& m_owner;
    };

    bool onDeviceReady() const override { return ready; }
    QCoro::Task<Expected<std::shared_ptr<LiveSession>, RecognitionError>>
    makeSession(QStringList, PartialHandler onPartial) override
    {
        calls << QStringLiteral("makeSession");
        partial = onPartial;
        if (sessionError)
            co_return unexpected(*sessionError);
        auto session = std::make_shared<Session>(*this);
        sessions.push_back(session);
        co_return std::shared_ptr<LiveSession>(session);
    }
    QCoro::Task<Expected<QString, RecognitionError>> transcribeFile(QString, CancellationToken) override
    {
        calls << QStringLiteral("file");
        const Scripted<Text> answer = take(filePasses, Scripted<Text>{{}, Text(QString())});
        co_await m_clock.sleep(answer.delay);
        co_return answer.result;
    }
    bool cloudAvailable() const override { return cloudKey; }
    QCoro::Task<CloudResult> transcribeDictation(QString, double seconds, CancellationToken) override
    {
        calls << QStringLiteral("upload");
        uploadSeconds = seconds;
        ScribeDictationResult fallback;
        const Scripted<CloudResult> answer = take(uploads, Scripted<CloudResult>{{}, CloudResult(fallback)});
        co_await m_clock.sleep(answer.delay);
        co_return answer.result;
    }
    void releaseSpentUploads() override { ++spentUploadReleases; }
    QCoro::Task<Expected<QString, ClaudeError>> formatWithClaude(QString text, FormattingContext context) override
    {
        calls << QStringLiteral("claude:") + text;
        contexts.push_back(context);
        const auto answer = take(claude, Scripted<Expected<QString, ClaudeError>>{{}, unexpected(ClaudeError::of(ClaudeError::Kind::Transport))});
        co_await m_clock.sleep(answer.delay);
        co_return answer.result;
    }
    bool onDeviceFormatterAvailable() const override { return formatterAvailable; }
    void prewarmOnDevice(const FormattingContext&) override { calls << QStringLiteral("prewarm"); }
    QCoro::Task<Expected<QString, EngineFailure>> formatOnDevice(QString text, FormattingContext context,
                                                                 CancellationToken) override
    {
        calls << QStringLiteral("device-format:") + text;
        contexts.push_back(context);
        const auto answer = take(onDeviceFormat, Scripted<Formatted>{{}, unexpected(EngineFailure{QStringLiteral("x")})});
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
    double uploadSeconds = -1;
    int spentUploadReleases = 0;
    QStringList calls;

private:
    template <class T>
    static T take(std::deque<T>& queue, T fallback)
    {
        if (queue.empty())
            return fallback;
        T front = queue.front();
        queue.pop_front();
        return front;
    }
    Clock& m_clock;
};

} // namespace veskaro::testing
