// SPDX-License-Identifier: MIT
// A recogniser for the file-transcription tests: each file pass answers what
// the test queued (or its standing answer), after that answer's virtual time,
// and is noted. By default it stands where the program registers the
// on-device recogniser; traits make it another, a cloud one with limits or
// one that tells speakers apart.
#pragma once

#include <deque>
#include <memory>
#include <optional>

#include "core/kit/clock.h"
#include "core/kit/engine_raw_values.h"
#include "core/recognition/common/engine_registry.h"

namespace veskaro::testing {

class ScriptedRecogniser final : public Recogniser {
public:
    struct Traits {
        QString rawValue = QString(kOnDeviceEngineRawValue);
        bool cloud = false;
        bool available = true;
        bool separatesSpeakers = false;
        std::optional<qint64> maxBytes; // larger files are refused with refusalText
    };
    struct Answer {
        Expected<QString, RecognitionError> result = QString();
        Clock::Duration takes{1000};
    };
    static inline const QString refusalText = QStringLiteral("大きすぎて送れません");

    explicit ScriptedRecogniser(Clock& clock) : m_clock(clock) {}
    ScriptedRecogniser(Clock& clock, Traits traits) : m_clock(clock), m_traits(std::move(traits)) {}

    QString rawValue() const override { return m_traits.rawValue; }
    QString displayName() const override { return m_traits.rawValue; }
    QString logName() const override { return m_traits.rawValue; }
    bool isCloud() const override { return m_traits.cloud; }
    bool isAvailable() const override { return m_traits.available; }
    bool hearsWhileSpoken() const override { return !m_traits.cloud; }
    bool separatesSpeakers() const override { return m_traits.separatesSpeakers; }
    std::optional<QString> refusesFile(qint64 bytes, const std::function<std::optional<double>()>&) const override
    {
        if (m_traits.maxBytes && bytes > *m_traits.maxBytes)
            return refusalText;
        return std::nullopt;
    }
    QCoro::Task<Expected<HeardRecording, RecognitionError>> transcribeRecording(QString path, double,
                                                                               CancellationToken cancel) override
    {
        auto passing = transcribeFile(std::move(path), std::move(cancel));
        const auto text = co_await std::move(passing);
        if (!text)
            co_return unexpected(text.error());
        co_return HeardRecording{*text, {}};
    }
    QCoro::Task<Expected<QString, RecognitionError>> transcribeFile(QString, CancellationToken) override
    {
        calls << QStringLiteral("file");
        const Answer answer = next();
        co_await m_clock.sleep(answer.takes);
        co_return answer.result;
    }
    QCoro::Task<Expected<QList<SpeakerTurn>, RecognitionError>> transcribeFileBySpeaker(QString,
                                                                                      CancellationToken) override
    {
        calls << QStringLiteral("speakers");
        const Answer answer = next();
        co_await m_clock.sleep(answer.takes);
        if (!answer.result)
            co_return unexpected(answer.result.error());
        co_return turns;
    }

    void enqueue(Answer answer) { m_answers.push_back(std::move(answer)); }
    [[nodiscard]] qsizetype passes() const { return calls.size(); }

    Answer standing;          // when nothing is queued
    QList<SpeakerTurn> turns; // what a pass speaker by speaker hears
    QStringList calls;        // "file", "speakers"

private:
    Answer next()
    {
        if (m_answers.empty())
            return standing;
        Answer answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }

    Clock& m_clock;
    Traits m_traits;
    std::deque<Answer> m_answers;
};

// The recognisers a file flow is handed: the scripted device first.
struct ScriptedRecognisers {
    explicit ScriptedRecognisers(Clock& clock)
        : registry(std::make_unique<ScriptedRecogniser>(clock)),
          onDevice(static_cast<ScriptedRecogniser&>(registry.onDevice()))
    {
    }
    template <class R>
    R& add(std::unique_ptr<R> recogniser)
    {
        R& added = *recogniser;
        registry.add(std::move(recogniser));
        return added;
    }

    EngineRegistry registry;
    ScriptedRecogniser& onDevice;
};

} // namespace veskaro::testing
