// SPDX-License-Identifier: MIT
// The pieces the file-transcription tests share: an on-device recogniser
// whose answers are scripted and take virtual time, and the replayed answers.
#pragma once

#include <deque>

#include <QFile>

#include "core/kit/clock.h"
#include "core/recognition/transcription_engine.h"

namespace veskaro::testing {

class ScriptedOnDeviceEngine final : public TranscriptionEngine {
public:
    struct Answer {
        Expected<QString, TranscriptionError> result = QString();
        Clock::Duration takes{1000};
    };
    explicit ScriptedOnDeviceEngine(Clock& clock) : m_clock(clock) {}

    QString id() const override { return QStringLiteral("apple"); }
    QString displayName() const override { return QStringLiteral("on-device"); }
    bool isCloud() const override { return false; }
    bool isAvailable() const override { return true; }
    QCoro::Task<Expected<QString, TranscriptionError>> transcribeFile(QString, QStringList, CancellationToken) override
    {
        ++calls;
        Answer answer = m_answers.empty() ? Answer{} : m_answers.front();
        if (!m_answers.empty())
            m_answers.pop_front();
        co_await m_clock.sleep(answer.takes);
        co_return answer.result;
    }
    void enqueue(Answer answer) { m_answers.push_back(std::move(answer)); }
    int calls = 0;

private:
    Clock& m_clock;
    std::deque<Answer> m_answers;
};

inline QByteArray replayed(const QString& name)
{
    QFile f(QStringLiteral(VESKARO_TEST_DATA_DIR "/file_transcription/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace veskaro::testing
