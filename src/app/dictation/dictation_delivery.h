// SPDX-License-Identifier: MIT
// The last stage of a dictation: its text into the application in front (or
// onto the clipboard for the spoken copy command), the menu's line and the
// notices that say how it went, and what the history keeps beside the
// recording. A password field's dictation keeps neither its audio nor its
// text, whatever ended it. Also the traces of a dictation that ends without
// text: a cancelled one and a failed one.
#pragma once

#include <functional>
#include <optional>

#include <QCoroTask>
#include <QObject>
#include <QSet>

#include "app/dictation/dictation_choices.h"
#include "app/dictation/dictation_text.h"
#include "app/dictation/insertion_undo.h"
#include "app/dictation/recognition_plan.h"
#include "core/insertion/text_inserter.h"
#include "core/kit/clock.h"
#include "core/recognition/common/engine_registry.h"
#include "core/triggers/push_to_talk_detector.h"

namespace veskaro {

class DictationDelivery final : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        InsertionUndo& undo;
        Clock& clock;
        TextInserter* inserter = nullptr;
        PushToTalkDetector* pushToTalk = nullptr;
        // The front application as the insertion saw it is the undo's target.
        bool tracksFrontApplication = false;
        // Told once the text is in, so that they release what their passes left.
        const EngineRegistry& recognisers;
        // The menu's line as it stands (a failed paste may have replaced it).
        std::function<QString()> lastText;
        // Off the main thread; the thread pool when empty.
        std::function<void(std::function<void()>)> runInBackground;
    };

    explicit DictationDelivery(Dependencies dependencies, QObject* parent = nullptr);

    // What the insertion must know is read while recognition runs.
    void readAhead();
    // Inserts and records; returns once the field has read the paste.
    QCoro::Task<void> deliver(StoppedRecording recording, RecognitionPlan::Recognition recognition, FinishedText text);
    // Esc after the stop: the recording goes, the history keeps only whether
    // the cloud heard it.
    void discard(const std::optional<QString>& audioPath, const Recogniser& engine, const QSet<QString>& cloudSent,
                 bool secureField);
    // Recognition failed: the history names the reason beside the recording.
    void noteFailure(const StoppedRecording& recording, const RecognitionPlan::Failure& failure);

Q_SIGNALS:
    void lastTextChanged(const QString& text);
    void noticeRequested(const QString& text, bool isConfirmation);
    // A history entry was written or removed.
    void historyChanged();
    void emojiPaletteRequested(const std::optional<QString>& categoryID);

private:
    void background(std::function<void()> job);

    Dependencies m_deps;
};

// Deletes a recording; one that will not go is emptied first, so that no
// audio of a password field stays readable. One that survives both is logged.
void removeSecureRecording(const QString& path);

// Writes the history text beside a recording. The dictation has been
// delivered by then, so a failure cannot be shown: it goes to the log (the
// file error only, never the text). Safe on any thread.
void writeHistoryText(const QString& recordingPath, const QString& content);

} // namespace veskaro
