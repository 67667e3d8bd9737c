// SPDX-License-Identifier: MIT
// The word lists the dictionary hands to the recognisers and the formatter.
#include <algorithm>

#include "core/dictionary/user_dictionary.h"
#include "core/kit/text.h"

namespace veskaro {

namespace {

// Distinct by canonical equivalence, in ascending Unicode-scalar order of the
// composed form.
QStringList distinctSorted(const QStringList& words)
{
    QStringList composed;
    QSet<QString> seen;
    for (const QString& w : words) {
        // Composing before the lookup makes two spellings of one word equal: か followed by U+3099
        // and the single が (U+304C) both become U+304C, so the second is dropped.
        QString c = text::nfc(w);
        if (seen.contains(c))
            continue;
        // The set takes its copy before the move below; in the other order it would record a
        // moved-from string.
        seen.insert(c);
        composed.append(std::move(c));
    }
    // QString's own order goes by UTF-16 units and would put 𠮷 (U+20BB7, first unit D842) before Ａ
    // (U+FF21); by scalar value Ａ comes first.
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

QStringList UserDictionary::contextWords() const
{
    const File file = load();
    QStringList gathered = hintAndContextWords(file);
    for (const Rule& r : file.rules)
        if (r.isEnabled())
            gathered.append(r.replacement);
    QStringList kept;
    for (const QString& w : gathered) {
        const QString t = text::trimmedWhitespaceAndNewlines(w);
        // The length is taken after trimming: 200 characters pass, and a longer entry is dropped
        // whole, not cut.
        if (!t.isEmpty() && text::characterCount(t) <= kMaxContextWordLength)
            kept.append(t);
    }
    return distinctSorted(kept);
}

UserDictionary::RecognitionHintSources UserDictionary::recognitionHintSources() const
{
    const File file = load();
    RecognitionHintSources sources;
    // These lists stay apart and as stored, untrimmed and with duplicates, so each hint keeps its
    // reading.
    sources.hints = file.hints.value_or(QList<Hint>());
    sources.legacyAI = file.contextWords.value_or(QStringList());
    for (const Rule& r : file.rules)
        if (r.isEnabled())
            sources.ruleReplacements.append(r.replacement);
    return sources;
}

QStringList UserDictionary::keytermWords() const
{
    const File file = load();
    // Unlike contextWords(), this takes no rule replacements and sets no upper length.
    QStringList gathered = hintAndContextWords(file);
    QStringList kept;
    for (const QString& w : gathered) {
        const QString t = text::trimmedWhitespaceAndNewlines(w);
        if (!t.isEmpty())
            kept.append(t);
    }
    return distinctSorted(kept);
}

} // namespace veskaro
