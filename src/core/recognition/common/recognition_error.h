// SPDX-License-Identifier: MIT
// Why a dictation got no text from its recogniser, carried unchanged from the
// recogniser that failed to the dictation's end: what failed, the Japanese
// text the user reads (status line, history) and the cause the diagnostic log
// names. The cause is log-safe: never a dictated text, a key or a file's name.
#pragma once

#include <QString>

namespace veskaro {

struct RecognitionError {
    enum class What {
        Recognition, // the recogniser ran and gave no text
        TimeLimit,   // a pass ran out of its time limit
        Connection,  // the service could not be reached, or the connection broke
        Unavailable, // it cannot run here: no model, not prepared, no recording
        Cancelled,   // stopped by its caller
    };

    What what = What::Recognition;
    QString description;
    QString cause;
    // Some of the audio had reached a cloud service before it failed.
    bool audioSent = false;

    [[nodiscard]] bool timedOut() const { return what == What::TimeLimit; }
    friend bool operator==(const RecognitionError&, const RecognitionError&) = default;
};

} // namespace veskaro
