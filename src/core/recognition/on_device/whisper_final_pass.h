// SPDX-License-Identifier: MIT
// How the final text of a recording is chosen from whisper's attempts inside
// the time its caller waits (10 s for a dictation's finish, 120 s for a file
// pass), so that a first pass with a text never ends in a time-out.
//
// The first pass is checked as whisper checks a pass (WhisperPassCheck).
//   it stands                                   → its text, no redo
//   it fails, and nobody spoke (whisper's
//   no-speech probability over 0.6, or the
//   recording's own level)                      → no text, no redo
//   it fails                                    → redo through whisper's
//     temperatures 0.0, 0.2 … 1.0, one attempt at a time, each started only
//     when the speed measured on this machine says it ends before the
//     redo's share does; the first attempt that stands gives the text, and
//     when none does, the best of all of them by whisper.cpp's own ranking,
//     the first pass included (whisper itself keeps a failed attempt rather
//     than nothing).
//
// Times are seconds since the caller began to wait; nothing here reads a
// clock, so every decision is tested on made-up times.
#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "core/recognition/on_device/whisper_pass_check.h"

namespace veskaro {

// The speed of this model on this machine, as its latest pass showed it.
struct WhisperSpeed {
    // Seconds per audio-context position (50 a second of audio) of the
    // encoder, and per token of the decoder with one sequence.
    double encodeSecondsPerPosition = 0;
    double decodeSecondsPerToken = 0;

    [[nodiscard]] bool known() const { return encodeSecondsPerPosition > 0 && decodeSecondsPerToken > 0; }
    // A pass of `positions` that wrote `tokens`; a pass too short to measure
    // leaves the speed known before.
    void learn(int positions, double encodeSeconds, int tokens, double decodeSeconds);
    // How long an attempt takes: the encoder over `positions`, then up to
    // `tokens` steps of `decoders` sequences side by side (whisper's best of
    // 5 above temperature 0), each step dearer than one sequence's.
    [[nodiscard]] double estimate(int positions, int tokens, int decoders) const;
};

class WhisperFinalPass {
public:
    // How long the caller waits for the text, and what it needs of that
    // time after the redo stops: the text handed back across threads and a
    // decoding step stopped midway, on a loaded machine.
    static constexpr double kHandOverSeconds = 1.5;
    // whisper_full_default_params: from 0 in steps of 0.2 up to 1.0.
    static constexpr float kTemperatureStep = 0.2f;
    static constexpr int kAttempts = 6;

    enum class Next { Deliver, NothingHeard, Redo };
    enum class RedoEnd { NotRun, Accepted, AllFailed, OutOfTime };

    explicit WhisperFinalPass(double limitSeconds);

    // The first pass and its check; `levelHeardNothing`: the recording's own
    // level says nobody spoke (RecordingLevel).
    Next firstPass(WhisperPassOutcome outcome, bool levelHeardNothing);
    // The temperature of the next redo attempt, when one fits: it is `now`
    // and the attempt is estimated to take `estimate` seconds. Nothing ends
    // the redo.
    std::optional<float> nextAttempt(double now, double estimate);
    // The outcome of the attempt nextAttempt() gave; true ends the redo.
    bool attempted(WhisperPassOutcome outcome);
    // The attempt nextAttempt() gave was stopped at the end of the share.
    void cutShort();
    // When the redo's share ends: an attempt still running then is stopped.
    [[nodiscard]] double redoEnd() const { return m_limit - kHandOverSeconds; }

    // The attempt whose text is delivered: 0 the first pass, n the n-th redo.
    [[nodiscard]] int kept() const { return m_kept; }
    [[nodiscard]] const WhisperPassOutcome& keptOutcome() const { return m_outcomes.at(size_t(m_kept)); }
    [[nodiscard]] WhisperPassVerdict firstVerdict() const { return m_firstVerdict; }
    [[nodiscard]] RedoEnd redoEnded() const { return m_redoEnd; }
    // The one line the diagnostic log gets when the first pass failed: the
    // check that failed, where the redo stopped, the attempt kept. None when
    // the first pass stood.
    [[nodiscard]] std::optional<QString> logLine() const;
    // For the history beside a text delivered after a failed check: which
    // attempt was kept and why. None when the first pass stood or nothing
    // was heard.
    [[nodiscard]] std::optional<QString> historyNote() const;

private:
    [[nodiscard]] static float temperature(int attempt) { return kTemperatureStep * float(attempt - 1); }

    double m_limit;
    std::vector<WhisperPassOutcome> m_outcomes; // the first pass, then each redo attempt
    std::vector<WhisperPassVerdict> m_verdicts;
    WhisperPassVerdict m_firstVerdict = WhisperPassVerdict::Accepted;
    Next m_next = Next::Deliver;
    RedoEnd m_redoEnd = RedoEnd::NotRun;
    int m_kept = 0;
    int m_started = 0; // redo attempts begun
    bool m_cut = false;
};

} // namespace veskaro
