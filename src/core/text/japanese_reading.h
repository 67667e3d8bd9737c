// SPDX-License-Identifier: MIT
// The hiragana reading of a word that contains kanji, for the dictionary's
// hint words: "尾瑠弁電" → "おるべんでん", "東京タワー" → "とうきょうたわー".
// A word without kanji has no reading to propose.
//
// Readings come from MeCab with the IPADIC dictionary, found at run time the
// way Debian installs it (/etc/mecabrc, or $MECABRC, naming the dictionary
// folder; the dictionary must be the UTF-8 one, mecab-ipadic-utf8). The
// library and its dictionary are loaded on the first reading and shared by
// every thread.
#pragma once

#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

#include "core/kit/expected.h"

namespace veskaro {

struct ReadingError {
    enum class Kind { ConfigurationMissing, DictionaryMissing, DictionaryNotUtf8, LibraryMissing };
    Kind kind = Kind::DictionaryMissing;
    QString detail; // log-safe: MeCab's own message or the path it looked at

    [[nodiscard]] QString description() const;
    [[nodiscard]] QString logDescription() const;
};

class JapaneseReader {
public:
    // A reader over the dictionary that `mecabrc` names.
    [[nodiscard]] static Expected<std::shared_ptr<const JapaneseReader>, ReadingError> open(const QString& mecabrc);
    // The process-wide reader over $MECABRC or /etc/mecabrc, opened on first use.
    [[nodiscard]] static const Expected<std::shared_ptr<const JapaneseReader>, ReadingError>& shared();

    ~JapaneseReader();
    JapaneseReader(const JapaneseReader&) = delete;
    JapaneseReader& operator=(const JapaneseReader&) = delete;

    // Nothing for a blank word, a word without kanji, or one no token of which has a reading.
    [[nodiscard]] std::optional<QString> hiragana(const QString& word) const;
    // The names in `text` that the dictionary tags as proper nouns of a
    // person, a place or an organisation (固有名詞 人名/地域/組織), in text
    // order; neighbouring parts of one name of the same kind are joined
    // ("山田" + "太郎" → "山田太郎"). "山田太郎さんはトヨタへ" → 山田太郎, トヨタ.
    [[nodiscard]] QStringList names(const QString& text) const;

private:
    struct Impl;
    explicit JapaneseReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

namespace JapaneseReading {

// The shared reader's reading; nothing when the dictionary is missing too.
[[nodiscard]] std::optional<QString> hiragana(const QString& word);
// U+4E00–9FFF, U+3400–4DBF, U+F900–FAFF, U+20000–2FFFF.
[[nodiscard]] bool containsKanji(const QString& text);

} // namespace JapaneseReading
} // namespace veskaro
