// SPDX-License-Identifier: MIT
#include "core/recognition/common/recogniser.h"

namespace veskaro {

// Default answers for a recogniser without the optional abilities: a live session and a
// speaker-by-speaker pass both end in an Unavailable error, and no file is refused. The errors
// come back as the awaited task's result, and logName() puts the concrete recogniser's own name
// into the cause.
QCoro::Task<Expected<std::shared_ptr<LiveRecognition>, RecognitionError>> Recogniser::openSession(QStringList,
                                                                                                PartialHandler)
{
    // audioSent is not given, so it stays false: nothing was sent.
    co_return unexpected(RecognitionError{RecognitionError::What::Unavailable,
                                          QStringLiteral("この認識エンジンは話している間には認識しません"),
                                          logName() + QStringLiteral("は話している間には認識しない")});
}

std::optional<QString> Recogniser::refusesFile(qint64, const std::function<std::optional<double>()>&) const
{
    // Returns without calling `seconds`, so the file's length is not measured.
    return std::nullopt;
}

QCoro::Task<Expected<QList<SpeakerTurn>, RecognitionError>> Recogniser::transcribeFileBySpeaker(QString,
                                                                                             CancellationToken)
{
    co_return unexpected(RecognitionError{RecognitionError::What::Unavailable,
                                          QStringLiteral("この認識エンジンは話者を分けられません"),
                                          logName() + QStringLiteral("は話者を分けられない")});
}

} // namespace veskaro
