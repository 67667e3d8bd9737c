// SPDX-License-Identifier: MIT
// Words the cloud recogniser should favour (names, jargon, the user's own
// vocabulary), passed around uncleaned; the batch client turns them into
// multipart fields and the realtime session into query items, both after the
// same clean-up. The application passes the empty list everywhere.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace veskaro {

class UserDictionary;

struct ScribeKeyterms {
    QStringList words;

    ScribeKeyterms() = default;
    explicit ScribeKeyterms(QStringList measuring) : words(std::move(measuring)) {}
    static ScribeKeyterms empty() { return {}; }
    // The dictionary's hint words and context words, trimmed, without blanks
    // and repeats, sorted (nothing in the application passes them yet).
    static ScribeKeyterms measuringDictionaryHints(const UserDictionary& dictionary);

    [[nodiscard]] bool isEmpty() const { return words.isEmpty(); }
    [[nodiscard]] qsizetype count() const { return words.size(); }
    friend bool operator==(const ScribeKeyterms&, const ScribeKeyterms&) = default;

    // The key-term rule: trims white space and line breaks, removes the
    // characters < > { } [ ] \ and every control character anywhere, trims
    // again; none when nothing is left or more than 50 characters remain.
    //   "  [議事録] " → "議事録";   "{}" → none
    [[nodiscard]] static std::optional<QString> sanitize(const QString& term);
    // The words that survive sanitize(), in order, each once (canonically
    // equal spellings count as one), at most `limit` of them.
    [[nodiscard]] QStringList sanitizedDistinct(qsizetype limit) const;
};

namespace ScribeRecognitionPolicy {
// The dictation is uploaded after the stop; the realtime session stays unused.
inline constexpr bool usesRealtimeStreaming = false;
} // namespace ScribeRecognitionPolicy

} // namespace veskaro
