// SPDX-License-Identifier: MIT
// A recogniser the user can choose in the settings: how the program names it,
// whether audio leaves the machine, and what a dictation asks of it. The
// recognition plan, the settings and the start checks know recognisers only
// through this; each one is registered in the EngineRegistry, so that a new
// recogniser is its own class pair, its registration and its settings page.
//
// Two ways of hearing a dictation: the on-device recogniser hears it while it
// is spoken (its live session's text is the dictation's); the others hear the
// recording after the stop, and the on-device one meanwhile shows the words
// coming and rescues a failed or empty result.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/kit/cancellation.h"
#include "core/kit/expected.h"
#include "core/kit/pcm_buffer.h"
#include "core/recognition/common/recognition_error.h"

namespace veskaro {

// One dictation recognised while it is spoken.
class LiveRecognition {
public:
    virtual ~LiveRecognition() = default;
    // From the audio thread, one buffer at a time.
    virtual void feed(const PcmBuffer& buffer) = 0;
    virtual QCoro::Task<Expected<QString, RecognitionError>> finish(CancellationToken cancel) = 0;
    virtual QCoro::Task<void> cancel() = 0;
    // After finish() gave a text: how the recogniser reached it, when it
    // kept it although its own check failed it (for the history).
    [[nodiscard]] virtual std::optional<QString> finalNote() const { return std::nullopt; }
};

// A recording recognised after the stop.
struct HeardRecording {
    QString text;
    // What the log's timing line says of the transfer ("送信 flac 12KB"); empty when nothing was sent.
    QString transferNote;
};

// What one speaker said, in a file heard speaker by speaker.
struct SpeakerTurn {
    int speaker = 0; // 0, 1, 2 … in the order the speakers first speak
    QString text;
    friend bool operator==(const SpeakerTurn&, const SpeakerTurn&) = default;
};

class Recogniser {
public:
    using PartialHandler = std::function<void(const QString&)>;

    virtual ~Recogniser() = default;

    // The stored raw value of the setting "engineKind" that chooses it.
    [[nodiscard]] virtual QString rawValue() const = 0;
    // In the settings' picker.
    [[nodiscard]] virtual QString displayName() const = 0;
    // In the diagnostic log: this program's own word, never the raw value.
    [[nodiscard]] virtual QString logName() const = 0;
    // Audio goes off the machine: privacy mode and a password field keep
    // such a dictation on the device, and a start needs the user's key.
    [[nodiscard]] virtual bool isCloud() const = 0;
    // The name the user's consent to its company is kept under
    // ("veskaro.aiConsent.<name>.v1"): each cloud recogniser's own.
    [[nodiscard]] virtual QString consentName() const { return rawValue(); }
    // The history's word for the service once a recording reached it.
    [[nodiscard]] virtual QString historyToken() const { return {}; }
    // It can be used now: a cloud service needs its key, the device a
    // prepared model.
    [[nodiscard]] virtual bool isAvailable() const = 0;
    // It can be used now without loading anything (the on-device model is
    // in memory): a session that only shows the words coming beside another
    // recogniser opens only then, and never loads the model for that.
    [[nodiscard]] virtual bool isLoaded() const { return isAvailable(); }
    // Makes it available when it can be (loads the on-device model); a
    // failure shows as the next session's own error.
    virtual QCoro::Task<void> prepare() { co_return; }

    // Whether the live session's text is the dictation's (see the header).
    [[nodiscard]] virtual bool hearsWhileSpoken() const = 0;
    // A session fed while the user speaks: the hints steer it, the live text
    // goes to the handler. Only the recognisers that hear while spoken open one.
    virtual QCoro::Task<Expected<std::shared_ptr<LiveRecognition>, RecognitionError>>
    openSession(QStringList hints, PartialHandler onPartial);
    // The recording after the stop; `seconds` is how long it was recorded.
    // A failure says whether the audio had reached the service.
    virtual QCoro::Task<Expected<HeardRecording, RecognitionError>> transcribeRecording(QString path, double seconds,
                                                                                       CancellationToken cancel) = 0;
    // The whole recording again, without hints: a rescue, a re-recognition,
    // and a file the user picks.
    virtual QCoro::Task<Expected<QString, RecognitionError>> transcribeFile(QString path, CancellationToken cancel) = 0;

    // --- A file the user picks ---
    // It can tell the file's speakers apart (transcribeFileBySpeaker).
    [[nodiscard]] virtual bool separatesSpeakers() const { return false; }
    // The text that refuses a file larger or longer than it takes, before
    // anything is read for the pass; nothing when it takes the file.
    // `seconds` measures the file's length (nothing when unreadable) and is
    // asked only by a recogniser with a length limit.
    [[nodiscard]] virtual std::optional<QString>
    refusesFile(qint64 bytes, const std::function<std::optional<double>()>& seconds) const;
    // The file speaker by speaker; asked only of a recogniser that separates them.
    virtual QCoro::Task<Expected<QList<SpeakerTurn>, RecognitionError>> transcribeFileBySpeaker(QString path,
                                                                                              CancellationToken cancel);
    // Called once a dictation's text is in the field: what its finished
    // passes left behind is released then, so that this never delays the paste.
    virtual void releaseSpent() {}
};

} // namespace veskaro
