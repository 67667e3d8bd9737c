// SPDX-License-Identifier: MIT
// Drops the final "。" or "．" after a single word or short phrase that is not
// a sentence: a recogniser ends everything with a full stop, a name should not.
//
//   田中さん。 → 田中さん
//   東京．     → 東京
//
// Left alone: a sentence with a predicate (了解です。, そうだ。), a phrase with
// a clause mark inside (はい、了解。), other final marks (OK！) and a lone "。".
#pragma once

#include <QString>

namespace veskaro::SentencePunctuation {

[[nodiscard]] QString trimmingWordPeriod(const QString& text);

} // namespace veskaro::SentencePunctuation
