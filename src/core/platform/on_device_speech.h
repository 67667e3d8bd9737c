// SPDX-License-Identifier: MIT
// The machine's own speech recogniser, as the on-device engine needs it:
// which languages it recognises, making it ready (its model present, with
// progress texts) and loaded, live recognition of a recording while it is
// spoken (volatile results for the live text, final ones for the text), the
// recognition of a whole file, and giving its memory back.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include "core/kit/audio_format.h"
#include "core/kit/cancellation.h"
#include "core/kit/expected.h"

namespace veskaro {

class AnalyzerInputStream;

// A failure as the recogniser reports it: its own text for the user and a
// description for the diagnostic log.
struct SpeechError {
    // ModelMissing: nothing is broken, the user has not installed a model yet;
    // callers show it as something to do rather than as an error.
    enum class Cause { Failed, ModelMissing };

    QString message;
    QString logSafe;
    Cause cause = Cause::Failed;

    [[nodiscard]] QString description() const { return message; }
    [[nodiscard]] QString logSafeDescription() const { return logSafe; }
    friend bool operator==(const SpeechError&, const SpeechError&) = default;
};

// Receives one recognition's results, in order, on any thread.
class SpeechResultReceiver {
public:
    virtual ~SpeechResultReceiver() = default;
    // A volatile result is replaced by the next one; a final one stands.
    virtual void result(const QString& text, bool isFinal) = 0;
    // How the final text was reached, when it was kept although the
    // recogniser's own check failed it: a fixed text of the recogniser's,
    // never the user's words. Given before the results end.
    virtual void note(const QString& historyNote) { static_cast<void>(historyNote); }
    // The results end: without an error once the recognition finished or was
    // cancelled, with one when it failed. Called exactly once.
    virtual void end(std::optional<SpeechError> error) = 0;
};

// What a live recognition is asked for.
struct LiveSpeechRequest {
    QString language;       // as supportedLanguage() gave it
    QStringList hints;      // words to prefer where the audio is ambiguous
    bool volatileResults = false; // a live text is wanted while audio comes in
    friend bool operator==(const LiveSpeechRequest&, const LiveSpeechRequest&) = default;
};

class LiveSpeechRecognition {
public:
    virtual ~LiveSpeechRecognition() = default;
    // Once the input has ended: every result for the audio given is made
    // final, then the results end.
    virtual QCoro::Task<Expected<void, SpeechError>> finish() = 0;
    // Ends the recognition at once; its results end without an error. Safe to
    // call from any thread, more than once.
    virtual void cancel() = 0;
};

class OnDeviceSpeech {
public:
    // Called on any thread.
    using ProgressHandler = std::function<void(const QString&)>;

    virtual ~OnDeviceSpeech() = default;

    // The recogniser's own name for the language of a locale ("ja-JP"), or
    // nothing when it does not recognise that language.
    virtual QCoro::Task<std::optional<QString>> supportedLanguage(QString locale) = 0;
    // Makes recognition of the language possible (its model present), telling
    // progress through the handler. Its failure says what the user can do.
    virtual QCoro::Task<Expected<void, SpeechError>> prepare(QString language, ProgressHandler onProgress) = 0;
    // Loads the model now, so that the first recognition does not wait for it.
    virtual QCoro::Task<Expected<void, SpeechError>> warmUp(QString language) = 0;
    // Whether a live recognition can give volatile results now.
    virtual QCoro::Task<bool> hasVolatileResults(QString language) = 0;
    // The format live recognition reads, or nothing.
    virtual QCoro::Task<std::optional<AudioFormat>> audioFormat(QString language) = 0;
    // Recognises what the stream yields from now on, in audioFormat(); the
    // results go to the receiver. The stream's producer never waits for it.
    virtual QCoro::Task<Expected<std::shared_ptr<LiveSpeechRecognition>, SpeechError>> startLive(
        LiveSpeechRequest request, std::shared_ptr<AnalyzerInputStream> input,
        std::shared_ptr<SpeechResultReceiver> receiver) = 0;
    // Recognises a whole audio file: its text, possibly empty. A cancelled
    // token stops the work at once.
    virtual QCoro::Task<Expected<QString, SpeechError>> recognizeFile(QString language, QString path,
                                                                      CancellationToken cancel) = 0;
    // Gives back the memory of a loaded model; the next use loads it again.
    virtual void release() = 0;
    // A model is in memory, or on its way there: a use now loads nothing of
    // its own. On the owner's thread.
    [[nodiscard]] virtual bool isLoaded() const = 0;
};

} // namespace veskaro
