// SPDX-License-Identifier: MIT
// The values a dictation carries from stage to stage: what its start chose
// for the whole dictation, and what its stop took from the recording. Each is
// written once by its stage and only read after it, so that a settings change
// while a dictation runs applies to the next one.
#pragma once

#include <memory>
#include <optional>

#include <QDateTime>
#include <QString>

#include "core/audio/audio_recorder.h"
#include "core/formatting/format_mode.h"
#include "core/formatting/privacy_status.h"
#include "core/formatting/screen_context.h"
#include "core/history/recordings_in_use.h"
#include "core/insertion/text_inserter.h"
#include "core/recognition/common/engine_kind.h"
#include "core/recognition/common/recogniser.h"

namespace veskaro {

// Filled in by the start; the screen text and the password-field answer come
// while the microphone is already open.
struct DictationChoices {
    EngineKind engine = EngineKind::OnDevice;
    bool measuring = false;
    ResolvedFormatMode mode = ResolvedFormatMode::standard();
    // The automatic mode's judgement of the application in front at the start.
    std::optional<ResolvedFormatMode> autoMode;
    PrivacyStatus privacy = PrivacyStatus::onDevice();
    bool spokenCommands = true;
    // A 「改行」 said on its own breaks the line, in the live text and the final one.
    bool voiceNewline = false;
    bool claudeFormattingAllowed = false;
    // The start's probe found a password field (a late or unsure answer is
    // no): nothing may reach the cloud, and it decides on every exit.
    bool secureField = false;
    // The application in front at the start: only it may receive an unverified paste.
    std::optional<qint32> frontAppPid;
    std::optional<ScreenContext> screenContext;
};

// Taken at the stop, for the finish task.
struct StoppedRecording {
    QString finishID;
    DictationChoices choices;
    EngineKind engine = EngineKind::OnDevice; // in force at the stop
    bool isMeasurement = false;
    std::optional<QDateTime> measurementStartedAt;
    std::shared_ptr<LiveRecognition> session;
    std::optional<QString> audioPath;
    // Keeps the history's delete off the recording until the finish ends.
    std::shared_ptr<const RecordingsInUse::Hold> inUse;
    std::optional<double> recordedSeconds;
    AudioRecorder::RecordingSignal signal;
    std::optional<TextInserter::UnverifiedPastePermission> unverifiedPaste;
    QDateTime finishBeganAt;
    std::optional<QDateTime> recordingStartedAt;
    QDateTime recordingStoppedAt;
};

} // namespace veskaro
