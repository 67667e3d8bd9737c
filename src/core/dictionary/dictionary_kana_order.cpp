// SPDX-License-Identifier: MIT
#include "core/dictionary/dictionary_kana_order.h"

#include <algorithm>
#include <numeric>

#include "core/kit/text.h"

namespace veskaro {

// Sorts positions rather than texts, so the result indexes the caller's two lists, which stay as
// they are. Corrections "", "b", "a" give 2, 1, 0: the filled ones in order, then the empty one.
QList<qsizetype> DictionaryKanaOrder::ruleOrder(const QStringList& corrections, const QStringList& misrecognitions,
                                                const QString& locale)
{
    // Bounds the indices the comparators use: with three corrections and two misrecognitions only
    // 0 and 1 are ordered.
    const qsizetype n = std::min(corrections.size(), misrecognitions.size());
    QList<qsizetype> order(n);
    std::iota(order.begin(), order.end(), qsizetype(0));
    // Collated once per text: the list reorders on every keystroke in this order.
    const auto correctionKeys = text::numericCollationKeys(corrections, locale);
    const auto misrecognitionKeys = text::numericCollationKeys(misrecognitions, locale);
    // Both key lists are needed; when either is absent, the second sort compares the texts
    // themselves under the same rules.
    if (correctionKeys && misrecognitionKeys) {
        std::stable_sort(order.begin(), order.end(), [&](qsizetype i, qsizetype j) {
            const bool iEmpty = corrections[i].isEmpty();
            const bool jEmpty = corrections[j].isEmpty();
            // Settled before collation, which by itself would put an empty text first.
            if (iEmpty != jEmpty)
                return !iEmpty;
            if (const int c = (*correctionKeys)[i].compare((*correctionKeys)[j]); c != 0)
                return c < 0;
            if (const int c = (*misrecognitionKeys)[i].compare((*misrecognitionKeys)[j]); c != 0)
                return c < 0;
            return i < j;
        });
        return order;
    }
    std::stable_sort(order.begin(), order.end(), [&](qsizetype i, qsizetype j) {
        const bool iEmpty = corrections[i].isEmpty();
        const bool jEmpty = corrections[j].isEmpty();
        if (iEmpty != jEmpty)
            return !iEmpty;
        if (const int c = text::numericCollationCompare(corrections[i], corrections[j], locale); c != 0)
            return c < 0;
        if (const int c = text::numericCollationCompare(misrecognitions[i], misrecognitions[j], locale); c != 0)
            return c < 0;
        // Distinct indices cannot tie here, so equal pairs keep their list order.
        return i < j;
    });
    return order;
}

} // namespace veskaro
