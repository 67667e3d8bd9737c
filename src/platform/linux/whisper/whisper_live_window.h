// SPDX-License-Identifier: MIT
// Which audio a live look at a growing recording decodes, so that each look
// costs about the same however long the dictation runs.
//
// The text of older audio is kept as it was read; a look decodes only the
// audio after the last kept boundary. When that tail grows past the window,
// the boundary moves forward to the quietest moment of the tail's later part
// (a pause between phrases, so that no word is cut in two) and the audio
// before it is read once more to keep its text. For example, with an 8 s
// window, at 9 s of speech with a pause at 6.2 s: keep the text of 0–6.2 s,
// show it followed by the text of 6.2–9 s.
//
// The final text never comes from here: the whole recording is decoded again
// at the stop.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include <QString>

namespace veskaro {

class WhisperLiveWindow {
public:
    struct Span {
        size_t from = 0;
        size_t to = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };
    // What one look decodes: the audio whose text is kept from now on, if
    // the boundary moves, and the tail after it.
    struct Look {
        std::optional<Span> keep;
        Span tail;
    };

    // `windowSamples`: the most audio a tail holds before the boundary moves.
    explicit WhisperLiveWindow(size_t windowSamples);

    [[nodiscard]] Look plan(std::span<const float> audio) const;
    // The text of a look's kept span, once decoded; the boundary moves to its end.
    void keep(const Span& span, const QString& text);
    // The live text: the kept text followed by the tail's.
    [[nodiscard]] QString text(const QString& tailText) const { return m_kept + tailText; }

private:
    size_t m_window;
    size_t m_boundary = 0;
    QString m_kept;
};

} // namespace veskaro
