// SPDX-License-Identifier: MIT
// Small helpers shared by the text stages that work on user-perceived
// characters: a text split into grapheme clusters, compared cluster by cluster.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <vector>

#include <QString>
#include <QStringList>
#include <QStringView>

#include "core/kit/text.h"

namespace veskaro::textstage {

// The user-perceived characters of `text`, as the kit counts them. Dictations
// are mostly kana, kanji and ASCII, where every code unit is a character of
// its own: then the entries point into `text`'s storage instead of allocating
// one string per character, so keep `text` alive and unchanged while the list
// is in use. Other texts go through the kit's grapheme segmentation.
[[nodiscard]] QStringList characters(const QString& text);
// The words of a built-in table, each split into its characters by the kit
// (strings of their own, so the table outlives the words it was built from).
[[nodiscard]] std::vector<QStringList> characterWords(std::initializer_list<QString> words);
[[nodiscard]] qsizetype characterCount(const QString& text);
// UTF-16 offsets of every character boundary, 0 and text.size() included.
[[nodiscard]] QList<qsizetype> characterBoundaries(const QString& text);

using text::firstScalar;

// Whether `character` is exactly the one BMP scalar `c` (a base letter with a
// combining mark after it is another character).
[[nodiscard]] inline bool isExactly(QStringView character, char16_t c)
{
    return character.size() == 1 && character.front().unicode() == c;
}

// A character list that is edited while it is scanned. Edits land near one
// another (a scan moves one way), so the list keeps a gap at the last edit
// and each edit moves only the characters between it and the one before:
// editing a whole dictation costs one pass instead of one pass per edit.
class CharacterBuffer {
public:
    explicit CharacterBuffer(QStringList characters) : m_back(std::move(characters))
    {
        std::reverse(m_back.begin(), m_back.end());
        m_front.reserve(m_back.size());
    }

    [[nodiscard]] qsizetype size() const { return m_front.size() + m_back.size(); }
    [[nodiscard]] const QString& at(qsizetype i) const
    {
        return i < m_front.size() ? m_front.at(i) : m_back.at(m_back.size() - 1 - (i - m_front.size()));
    }

    // Replaces the characters [from, to) by `with` (any number of characters).
    void replace(qsizetype from, qsizetype to, const QStringList& with)
    {
        moveGapTo(from);
        m_back.resize(m_back.size() - (to - from));
        m_front.append(with);
    }
    void replace(qsizetype from, qsizetype to, const QString& with) { replace(from, to, QStringList{with}); }

    [[nodiscard]] QString joined() const
    {
        QString out;
        out.reserve(size());
        for (const QString& c : m_front)
            out += c;
        for (auto it = m_back.crbegin(); it != m_back.crend(); ++it)
            out += *it;
        return out;
    }

private:
    void moveGapTo(qsizetype position)
    {
        while (m_front.size() > position)
            m_back.append(m_front.takeLast());
        while (m_front.size() < position)
            m_front.append(m_back.takeLast());
    }

    QStringList m_front;
    QStringList m_back; // reversed: the character after the gap is last
};

// Whether the characters of `word` stand in `text` from index `at` on.
template <class Text>
[[nodiscard]] bool hasAt(const Text& text, qsizetype at, const QStringList& word)
{
    if (at < 0 || word.isEmpty() || at + word.size() > text.size())
        return false;
    for (qsizetype k = 0; k < word.size(); ++k) {
        const QString& a = text.at(at + k);
        const QString& b = word.at(k);
        if (a.size() != b.size() || a.front() != b.front() || a != b)
            return false;
    }
    return true;
}

// Whether the characters of `word` end in `text` right before index `end`.
template <class Text>
[[nodiscard]] bool endsAt(const Text& text, qsizetype end, const QStringList& word)
{
    return end <= text.size() && hasAt(text, end - word.size(), word);
}

// Always a string of its own, never a view into the text the characters came
// from.
[[nodiscard]] inline QString joined(const QStringList& characters)
{
    qsizetype length = 0;
    for (const QString& c : characters)
        length += c.size();
    QString out;
    if (length == 0)
        return out;
    out.reserve(length);
    for (const QString& c : characters)
        out += c;
    return out;
}

// Runs `stage` on the composed form of `text`, so that table words match
// however the recogniser composed its kana. CJK compatibility ideographs stay
// as written (a name spelled with one must come back as spelled). When the
// stage changes nothing, the caller's text comes back exactly as given.
template <class Stage>
[[nodiscard]] QString onCanonicalForm(const QString& text, Stage&& stage)
{
    const QString canonical = text::composedForDisplay(text);
    QString result = stage(canonical);
    if (result == canonical)
        return text;
    return result;
}

} // namespace veskaro::textstage
