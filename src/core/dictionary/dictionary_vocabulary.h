// SPDX-License-Identifier: MIT
// The word lists the dictionary hands to the recognisers and the formatter,
// taken from its hints, its loose context words and its enabled rules'
// replacements:
//
//   hint 「　語　」         → contextWords 「語」; recognitionHintSources as written
//   context word of 201 characters → left out of contextWords, kept by keytermWords
#pragma once

#include <QStringList>

#include "core/dictionary/user_dictionary.h"

namespace veskaro::DictionaryVocabulary {

// Hints, context words and enabled rules' replacements, trimmed, at most 200
// characters, distinct by canonical equivalence, in Unicode-scalar order.
[[nodiscard]] QStringList contextWords(const UserDictionary::File& file);
// The three lists as stored, untouched.
[[nodiscard]] UserDictionary::RecognitionHintSources recognitionHintSources(const UserDictionary::File& file);
// Hints and context words, trimmed, distinct and sorted, of any length.
[[nodiscard]] QStringList keytermWords(const UserDictionary::File& file);

} // namespace veskaro::DictionaryVocabulary
