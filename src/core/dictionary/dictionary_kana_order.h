// SPDX-License-Identifier: MIT
// The dictionary editor's other order of its rule list: by text.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace veskaro::DictionaryKanaOrder {

// The dictionary editor's order by text: non-empty corrections first, then by
// correction, then by misrecognition (the file manager's numeric-aware order),
// then by index. Lists of different lengths are a caller's mistake: only the
// indices both lists have are ordered.
[[nodiscard]] QList<qsizetype> ruleOrder(const QStringList& corrections, const QStringList& misrecognitions,
                                         const QString& locale = {});

} // namespace veskaro::DictionaryKanaOrder
