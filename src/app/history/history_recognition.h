// SPDX-License-Identifier: MIT
// Recognising a kept recording again, from the history: for a dictation whose
// recognition failed (a time-out, a recogniser that could not start), with
// the engine chosen now. The text never goes to whatever has the focus, which
// is no longer the field it was spoken for: it goes to the clipboard and into
// the recording's history text, through the text stages a dictation's final
// text passes, and the note of the failure goes. What the history says left
// the device stays said: a pass on the device keeps the cloud line an earlier
// upload earned, and an upload that fails after sending earns one. The
// recording is held in use, as a dictation holds its own, until the pass has
// ended however it ends, so that deleting it cannot leave its new text
// behind alone. One recording at a time; main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "app/dictation/dictation_text.h"
#include "core/history/recordings_in_use.h"

namespace veskaro {

class Clock;
class Pasteboard;
class Recogniser;

class HistoryRecognition final : public QObject {
    Q_OBJECT
public:
    struct Services {
        Clock* clock = nullptr;
        // The recogniser a dictation would use now (privacy mode keeps the device).
        std::function<Recogniser&()> engineNow{};
        // The stages a dictation's recognised text passes; none: the text as recognised.
        std::function<FinishedText(const QString&)> finishText{};
        Pasteboard* pasteboard = nullptr;
        std::function<void(const QString&)> log{}; // default: the diagnostic log
        RecordingsInUse* recordingsInUse = nullptr; // absent: nothing is held
    };

    static inline const QString kRunningText = QStringLiteral("再認識しています…");
    static inline const QString kCopiedText =
        QStringLiteral("再認識しました。テキストをクリップボードにコピーし、履歴に残しました");
    static inline const QString kNothingHeardText = QStringLiteral("再認識しましたが、聞き取れませんでした");

    explicit HistoryRecognition(Services services, QObject* parent = nullptr);
    ~HistoryRecognition() override;

    // The recording being recognised, if any.
    [[nodiscard]] const std::optional<QString>& running() const { return m_running; }
    // How the last one ended, in the user's words; none while one runs.
    [[nodiscard]] const std::optional<QString>& lastOutcome() const { return m_lastOutcome; }
    // Starts with `audioPath` unless one is running.
    void recognize(const QString& audioPath);

Q_SIGNALS:
    void changed();
    // The recording's history text or note changed.
    void historyChanged(const QString& audioPath);

private:
    void finish(const QString& audioPath, const QString& outcome, bool historyChanged);

    Services m_services;
    std::optional<QString> m_running;
    std::optional<QString> m_lastOutcome;
    // Let go when the pass ends, and with this object.
    std::shared_ptr<const RecordingsInUse::Hold> m_hold;
};

} // namespace veskaro
