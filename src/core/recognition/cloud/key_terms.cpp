// SPDX-License-Identifier: MIT
#include "core/recognition/cloud/key_terms.h"

#include "core/dictionary/user_dictionary.h"
#include <QSet>

#include "core/kit/text.h"

namespace veskaro {

namespace {
// Cleans words for the recogniser and drops repeats. sanitizedDistinct passes each word through
// sanitize and keeps the first spelling of those equal in NFC, until the limit is reached.
constexpr qsizetype kMaxTermCharacters = 50;

bool isRemoved(char32_t c)
{
    switch (c) {
    case U'<': case U'>': case U'{': case U'}': case U'[': case U']': case U'\\':
        return true;
    default:
        break;
    }
    // Control characters (C0, DEL, C1) would break a multipart part or a
    // header line open; no spoken term holds one.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}
} // namespace

ScribeKeyterms ScribeKeyterms::measuringDictionaryHints(const UserDictionary& dictionary)
{
    return ScribeKeyterms(dictionary.keytermWords());
}

std::optional<QString> ScribeKeyterms::sanitize(const QString& term)
{
    std::u32string kept;
    for (char32_t c : text::scalars(text::trimmedWhitespaceAndNewlines(term)))
        if (!isRemoved(c))
            kept.push_back(c);
    // The second trim is needed because removing brackets can expose spaces: "[ 議事録 ]" first
    // leaves " 議事録 ". The length is checked on the cleaned form.
    const QString cleaned = text::trimmedWhitespaceAndNewlines(text::fromScalars(kept));
    if (cleaned.isEmpty() || text::characterCount(cleaned) > kMaxTermCharacters)
        return std::nullopt;
    return cleaned;
}

QStringList ScribeKeyterms::sanitizedDistinct(qsizetype limit) const
{
    QStringList result;
    QSet<QString> seen; // NFC forms
    for (const QString& word : words) {
        // Counts accepted terms only, so refused words and repeats use up none of the limit; a
        // limit of 0 gives an empty list.
        if (result.size() >= limit)
            break;
        const auto term = sanitize(word);
        if (term && !seen.contains(text::nfc(*term))) {
            seen.insert(text::nfc(*term));
            // The term keeps its own spelling; NFC serves only for the comparison.
            result << *term;
        }
    }
    return result;
}

} // namespace veskaro
