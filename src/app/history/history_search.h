// SPDX-License-Identifier: MIT
// The history window's search: which listed recordings a query finds. A query
// matches a recording whose text holds it, ignoring case and the difference
// between full-width and half-width letters and digits ("ＡＢＣ" finds "abc");
// surrounding spaces of the query are ignored and an empty query finds every
// recording. Kana and kanji are compared as written: "かな" does not find "カナ".
#pragma once

#include <QList>
#include <QString>

#include "app/history/history_model.h"

namespace veskaro::HistorySearch {

// The query as it is compared; empty when it finds everything.
[[nodiscard]] QString normalizedQuery(const QString& query);

// The entries the query finds, in their order.
[[nodiscard]] QList<HistoryModel::Entry> filter(const QList<HistoryModel::Entry>& entries, const QString& query);

} // namespace veskaro::HistorySearch
