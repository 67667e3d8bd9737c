// SPDX-License-Identifier: MIT
// The text assembly of the on-device recogniser: what the user sees live and
// what a dictation yields. The final text is the final results joined with
// nothing between them, and the live text is that join for the results seen
// so far plus the latest interim result.
//
//   results 「今日は」(interim) 「今日は天気が良い。」(final) 「明日」(interim)
//     → live 「今日は」, 「今日は天気が良い。」, 「今日は天気が良い。明日」
//     → final 「今日は天気が良い。」 (the pending interim text is left out)
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QStringList>

#include "core/platform/on_device_speech.h"

namespace veskaro {

using PartialTextHandler = std::function<void(const QString&)>;

// How a collector ended: its text, or why it has none.
struct CollectedText {
    QString text;
    std::optional<SpeechError> error;
    bool cancelled = false;
    // The recogniser's note on the final text (SpeechResultReceiver::note).
    std::optional<QString> note = std::nullopt;
};

// Gathers final results into one text, delivered once through a future,
// and, when given a handler, tells it the live text after every result.
class ResultCollector final : public SpeechResultReceiver {
public:
    explicit ResultCollector(PartialTextHandler onPartial = {});
    ~ResultCollector() override;

    [[nodiscard]] QFuture<CollectedText> future() const { return m_future; }
    // Ends the collection without a text; results that still arrive are ignored.
    void cancel();

    void result(const QString& text, bool isFinal) override;
    void end(std::optional<SpeechError> error) override;
    void note(const QString& historyNote) override;

private:
    void complete(CollectedText outcome); // with m_mutex held

    std::mutex m_mutex;
    PartialTextHandler m_onPartial;
    QStringList m_finals;
    QString m_interim;
    std::optional<QString> m_note;
    bool m_done = false;
    QPromise<CollectedText> m_promise;
    QFuture<CollectedText> m_future;
};

} // namespace veskaro
