// SPDX-License-Identifier: MIT
// The short list of words the on-device recogniser should prefer when the
// audio is ambiguous. Sources compete in a fixed priority: the user's own
// dictionary hints with their readings first, then older context words,
// snippet triggers, terms read from the screen, and rule replacements fill
// what is left. Blanks and repeats (after trimming; canonically equivalent
// texts are the same) are dropped.
//   hints [議事録 (ぎじろく)], snippet trigger " 議事録 ", screen [Kubernetes]
//     → [議事録, ぎじろく, Kubernetes]
// A hint whose word is blank contributes nothing, not even its reading.
#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

namespace veskaro::OnDeviceHints {

inline constexpr int kLimit = 15;

// A hint of the user dictionary: the word and its kana reading, when stored.
struct DictionaryHint {
    QString word;
    std::optional<QString> reading;
};

[[nodiscard]] QStringList select(const QList<DictionaryHint>& dictionaryHints, const QStringList& legacyContextWords,
                                 const QStringList& snippetTriggers, const QStringList& screenTerms,
                                 const QStringList& ruleReplacements, int limit = kLimit);

} // namespace veskaro::OnDeviceHints
