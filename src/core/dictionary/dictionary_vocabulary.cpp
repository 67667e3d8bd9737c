// SPDX-License-Identifier: MIT
#include "core/dictionary/dictionary_vocabulary.h"

#include <algorithm>

#include "core/kit/text.h"

namespace veskaro::DictionaryVocabulary {

namespace {

// Distinct by canonical equivalence, in ascending Unicode-scalar order of the
// composed form.
QStringList distinctSorted(const QStringList& words)
{
    // Composing first lets the set catch spellings that differ only in code points: が as one
    // character and か plus a combining mark become one entry, returned composed.
    QStringList composed;
    QSet<QString> seen;
    for (const QString& w : words) {
        QString c = text::nfc(w);
        if (seen.contains(c))
            continue;
        // The set takes its copy before the next line moves the string away.
        seen.insert(c);
        composed.append(std::move(c));
    }
    // Plain QString order goes by UTF-16 units and would place U+20BB7, stored from 0xD842 on,
    // ahead of U+FF71; by scalar value it comes after.
    std::sort(composed.begin(), composed.end(),
              [](const QString& a, const QString& b) { return text::compareScalars(a, b) < 0; });
    return composed;
}

// The hint words, then the loose context words, as stored.
QStringList hintAndContextWords(const UserDictionary::File& file)
{
    QStringList words;
    if (file.hints)
        for (const UserDictionary::Hint& h : *file.hints)
            words.append(h.word);
    if (file.contextWords)
        words.append(*file.contextWords);
    return words;
}

} // namespace

QStringList contextWords(const UserDictionary::File& file)
{
    QStringList gathered = hintAndContextWords(file);
    for (const UserDictionary::Rule& r : file.rules)
        if (r.isEnabled())
            gathered.append(r.replacement);
    QStringList kept;
    for (const QString& w : gathered) {
        // Trimmed before the length test, so 200 characters with spaces around them still pass,
        // and before the duplicate test, so 「 語 」 and 「語」 merge.
        const QString t = text::trimmedWhitespaceAndNewlines(w);
        if (!t.isEmpty() && text::characterCount(t) <= UserDictionary::kMaxContextWordLength)
            kept.append(t);
    }
    return distinctSorted(kept);
}

UserDictionary::RecognitionHintSources recognitionHintSources(const UserDictionary::File& file)
{
    UserDictionary::RecognitionHintSources sources;
    // An absent list and an empty one come out the same. Blank and repeated words stay in.
    sources.hints = file.hints.value_or(QList<UserDictionary::Hint>());
    sources.legacyAI = file.contextWords.value_or(QStringList());
    for (const UserDictionary::Rule& r : file.rules)
        if (r.isEnabled())
            sources.ruleReplacements.append(r.replacement);
    return sources;
}

QStringList keytermWords(const UserDictionary::File& file)
{
    // Rule replacements are not gathered, so a word found only in a rule stays out of this list.
    QStringList gathered = hintAndContextWords(file);
    QStringList kept;
    for (const QString& w : gathered) {
        const QString t = text::trimmedWhitespaceAndNewlines(w);
        if (!t.isEmpty())
            kept.append(t);
    }
    return distinctSorted(kept);
}

} // namespace veskaro::DictionaryVocabulary
