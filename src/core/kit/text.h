// SPDX-License-Identifier: MIT
// Text with the semantics the domain assumes. "Characters" are user-perceived
// characters (extended grapheme clusters, CR LF counting as one), never UTF-16
// units; white space includes U+3000 (the ideographic space); comparisons that
// the user sees as "the same text" use canonical equivalence.
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace veskaro::text {

// --- User-perceived characters (grapheme clusters) ---
[[nodiscard]] qsizetype characterCount(const QString& s);
// The clusters of `s`, in order; joining them gives `s` back.
[[nodiscard]] QStringList characters(const QString& s);
// The first `n` characters (all of `s` when it has fewer).
[[nodiscard]] QString prefixCharacters(const QString& s, qsizetype n);
// The last `n` characters.
[[nodiscard]] QString suffixCharacters(const QString& s, qsizetype n);
// `s` without its first `n` characters / without its last `n` characters.
[[nodiscard]] QString dropFirstCharacters(const QString& s, qsizetype n);
[[nodiscard]] QString dropLastCharacters(const QString& s, qsizetype n);
// The first / last character, or an empty string for an empty text.
[[nodiscard]] QString firstCharacter(const QString& s);
[[nodiscard]] QString lastCharacter(const QString& s);
// UTF-16 offsets of every character boundary, 0 and s.size() included.
[[nodiscard]] QList<qsizetype> characterBoundaries(const QString& s);

// --- White space and line breaks ---
// White space: Unicode White_Space minus the line breaks (so U+0020, U+0009,
// U+00A0, U+3000 …). Line breaks: U+000A–U+000D, U+0085, U+2028, U+2029.
[[nodiscard]] bool isWhitespace(char32_t c);
[[nodiscard]] bool isNewline(char32_t c);
[[nodiscard]] bool isWhitespaceOrNewline(char32_t c);
// Trims white space only (line breaks stay) from both ends.
[[nodiscard]] QString trimmedWhitespace(const QString& s);
// Trims white space and line breaks from both ends.
[[nodiscard]] QString trimmedWhitespaceAndNewlines(const QString& s);
[[nodiscard]] bool isBlank(const QString& s); // empty after trimmedWhitespaceAndNewlines

// --- Normalisation and comparison ---
[[nodiscard]] QString nfc(const QString& s);
// Whether `s` is already in NFC (what nfc() would give back unchanged).
[[nodiscard]] bool isNfc(const QString& s);
// NFC that leaves CJK compatibility ideographs (U+F900–FAFF, U+2F800–2FA1F)
// as they are. For text handed back to the user: NFC would turn a name
// deliberately written with 神 (U+FA19) into 神 (U+795E).
[[nodiscard]] QString composedForDisplay(const QString& s);
[[nodiscard]] QString nfd(const QString& s);
[[nodiscard]] QString nfkc(const QString& s);
// Equal under canonical equivalence (NFC of both).
[[nodiscard]] bool canonicallyEqual(const QString& a, const QString& b);
// Order by Unicode scalar values (not UTF-16 units): <0, 0, >0.
[[nodiscard]] int compareScalars(const QString& a, const QString& b);
// The file manager's order: ICU collation with numeric sorting ("2" < "10").
// `locale` empty = the user's locale (the root collation under C/POSIX);
// tests pin it (e.g. "ja_JP").
[[nodiscard]] int numericCollationCompare(const QString& a, const QString& b, const QString& locale = {});
// The same order as sort keys, one per text: keys compare byte by byte as the
// texts compare above, so a long list is collated once per text instead of
// once per comparison. nullopt when the locale has no collator.
[[nodiscard]] std::optional<QList<QByteArray>> numericCollationKeys(const QStringList& texts,
                                                                    const QString& locale = {});

// --- Character predicates (on Unicode scalars) ---
[[nodiscard]] bool isLetter(char32_t c);      // Alphabetic property
[[nodiscard]] bool isNumber(char32_t c);      // Numeric_Type is not None
[[nodiscard]] bool isPunctuation(char32_t c); // general category P*
[[nodiscard]] bool isSymbol(char32_t c);      // general category S*
// By the Script property: the marks both kana share (ー U+30FC, ・ U+30FB,
// ゛ U+309B) are Common, so they are neither hiragana nor katakana; 々 is Han.
[[nodiscard]] bool isHan(char32_t c);
[[nodiscard]] bool isHiragana(char32_t c);
[[nodiscard]] bool isKatakana(char32_t c);
// The Unicode scalars of `s` (surrogate pairs joined).
[[nodiscard]] std::u32string scalars(const QString& s);
// The first Unicode scalar of `s` (a character, usually), or 0 when empty.
[[nodiscard]] char32_t firstScalar(QStringView s);
[[nodiscard]] QString fromScalars(const std::u32string& s);

// --- Numbers, identifiers, bytes ---
// Locale-free ("." decimal point, no grouping), rounding halves away from zero,
// exactly `fractionDigits` digits after the point (none when 0). The value is
// rounded as its shortest decimal form reads (2.675 gives "2.68"), a rounded
// zero has no sign, and NaN and infinities give "nan", "inf" and "-inf".
[[nodiscard]] QString formatNumber(double value, int fractionDigits);
// Like formatNumber, but trailing zeros of the fraction (and a bare point) dropped.
[[nodiscard]] QString formatNumberTrimmed(double value, int maxFractionDigits);
// Rounds halves away from zero to `fractionDigits` digits.
[[nodiscard]] double roundHalfAwayFromZero(double value, int fractionDigits = 0);
// A new random UUID, upper-case, with hyphens: "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
[[nodiscard]] QString newUuid();
// Strict UTF-8: nullopt on any invalid or overlong sequence or lone surrogate.
// A leading byte-order mark is kept as U+FEFF (callers decide).
[[nodiscard]] std::optional<QString> decodeUtf8Strict(const QByteArray& bytes);

} // namespace veskaro::text
