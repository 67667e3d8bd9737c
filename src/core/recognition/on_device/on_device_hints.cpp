// SPDX-License-Identifier: MIT
#include "core/recognition/on_device/on_device_hints.h"

#include <QSet>

#include "core/kit/text.h"

namespace veskaro::OnDeviceHints {

// Joins the five sources into one list in argument order and walks it once, keeping each text's
// first occurrence. The order of joining therefore decides alone which source wins a repeat or the
// last free places.
QStringList select(const QList<DictionaryHint>& dictionaryHints, const QStringList& legacyContextWords,
                   const QStringList& snippetTriggers, const QStringList& screenTerms,
                   const QStringList& ruleReplacements, int limit)
{
    // The loop below tests the limit only after adding a word, so a limit of 0 would otherwise
    // still return one.
    if (limit <= 0)
        return {};

    QStringList candidates;
    for (const DictionaryHint& hint : dictionaryHints) {
        if (text::isBlank(hint.word))
            continue;
        candidates << hint.word;
        if (hint.reading)
            candidates << *hint.reading;
    }
    candidates << legacyContextWords << snippetTriggers << screenTerms << ruleReplacements;

    QStringList taken;
    QSet<QString> seen; // NFC forms: canonically equivalent texts count once
    for (const QString& candidate : candidates) {
        const QString trimmed = text::trimmedWhitespaceAndNewlines(candidate);
        if (trimmed.isEmpty())
            continue;
        // The key serves comparison only; the result keeps the first candidate's own trimmed
        // spelling.
        const QString key = text::nfc(trimmed);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        taken << trimmed;
        if (taken.size() >= limit)
            break;
    }
    return taken;
}

} // namespace veskaro::OnDeviceHints
