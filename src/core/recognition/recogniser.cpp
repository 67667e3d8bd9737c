// SPDX-License-Identifier: MIT
#include "core/recognition/recogniser.h"

namespace veskaro {

QCoro::Task<Expected<std::shared_ptr<LiveRecognition>, RecognitionError>> Recogniser::openSession(QStringList,
                                                                                                PartialHandler)
{
    co_return unexpected(RecognitionError{RecognitionError::What::Unavailable,
                                          QStringLiteral("この認識エンジンは話している間には認識しません"),
                                          logName() + QStringLiteral(": no live session")});
}

} // namespace veskaro
