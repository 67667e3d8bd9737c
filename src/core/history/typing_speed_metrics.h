// SPDX-License-Identifier: MIT
// Scores one attempt of the typing-speed test: characters per minute, and
// accuracy against the sample sentence by edit distance over user-perceived
// characters. Nothing is trimmed or normalised beyond canonical equivalence:
// a trailing space or line break counts as one more character.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace veskaro::TypingSpeedMetrics {

enum class Method { Typing, Voice };

[[nodiscard]] QString rawValue(Method method); // "typing", "voice"
// Case-sensitive: "Typing" builds none.
[[nodiscard]] std::optional<Method> methodFromRawValue(const QString& raw);

struct SpeedResult {
    Method method = Method::Typing;
    double cpm = 0;       // unrounded
    double accuracy = 0;  // percent, 0 to 100, unrounded
    qint64 charCount = 0; // of the entered text
    double elapsed = 0;   // seconds
    bool operator==(const SpeedResult&) const = default;
};

// The sample sentences, in order.
[[nodiscard]] const QStringList& samplePrompts();

[[nodiscard]] double charactersPerMinute(const QString& text, double elapsed);
[[nodiscard]] double accuracy(const QString& typed, const QString& reference);
// Edit distance with unit costs; characters equal under canonical equivalence
// are the same character.
[[nodiscard]] qint64 levenshtein(const QStringList& a, const QStringList& b);
[[nodiscard]] SpeedResult result(Method method, const QString& typed, const QString& reference, double elapsed);

} // namespace veskaro::TypingSpeedMetrics
