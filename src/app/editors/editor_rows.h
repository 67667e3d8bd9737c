// SPDX-License-Identifier: MIT
// The list mechanics the content editors share, for any row type with an
// `id` (QUuid), an `updatedAt` and a `recency()` (its recency content):
// display orders by id, update-time stamping against remembered contents,
// and the three-way merge with a change another writer made meanwhile.
#pragma once

#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include "core/dictionary/entry_recency.h"

namespace veskaro::EditorRows {

template <class Row>
[[nodiscard]] QList<QUuid> ids(const QList<Row>& rows)
{
    QList<QUuid> out;
    out.reserve(rows.size());
    for (const Row& row : rows)
        out.append(row.id);
    return out;
}

template <class Row>
[[nodiscard]] QList<QUuid> idsAt(const QList<Row>& rows, const QList<qsizetype>& order)
{
    QList<QUuid> out;
    out.reserve(order.size());
    for (qsizetype index : order)
        out.append(rows[index].id);
    return out;
}

template <class Row>
[[nodiscard]] const Row* find(const QList<Row>& rows, const QUuid& id)
{
    for (const Row& row : rows)
        if (row.id == id)
            return &row;
    return nullptr;
}

// The list with the row of the same id replaced.
template <class Row>
[[nodiscard]] QList<Row> replacing(QList<Row> rows, const Row& row)
{
    for (Row& r : rows)
        if (r.id == row.id)
            r = row;
    return rows;
}

template <class Row>
[[nodiscard]] QList<Row> appending(QList<Row> rows, Row row)
{
    rows.append(std::move(row));
    return rows;
}

template <class Row>
[[nodiscard]] QList<Row> removing(QList<Row> rows, const QUuid& id)
{
    rows.removeIf([&](const Row& r) { return r.id == id; });
    return rows;
}

template <class Row>
[[nodiscard]] QList<QUuid> newestFirst(const QList<Row>& rows)
{
    QList<std::optional<QDateTime>> dates;
    dates.reserve(rows.size());
    for (const Row& row : rows)
        dates.append(row.updatedAt);
    return idsAt(rows, EntryRecency::newestFirstOrder(dates));
}

// A row whose content differs from what was remembered for its id, or that
// has no remembered content (new since the last load or save), gets `now`.
template <class Row, class Content>
void stamp(QList<Row>& rows, const QHash<QUuid, Content>& remembered, const QDateTime& now)
{
    for (Row& row : rows) {
        const auto saved = remembered.constFind(row.id);
        if (saved == remembered.cend() || !(*saved == row.recency()))
            row.updatedAt = now;
    }
}

template <class Row, class Content>
void remember(const QList<Row>& rows, QHash<QUuid, Content>& contents, QHash<QUuid, Row>& base)
{
    contents.clear();
    base.clear();
    for (const Row& row : rows) {
        contents.insert(row.id, row.recency());
        base.insert(row.id, row);
    }
}

// Rows the user has not touched since the store last held them follow the
// store (changed or gone); the user's own edits, additions and deletions
// stay; entries that appeared elsewhere are appended. Rows taken from the
// store become the new base and remembered contents (their dates stand).
template <class Row, class Content, class KeyOf>
void merge(QList<Row>& mine, QHash<QUuid, Row>& base, QHash<QUuid, Content>& remembered,
           const QList<Row>& theirs, KeyOf keyOf)
{
    QHash<QString, const Row*> theirsByKey;
    for (const Row& row : theirs)
        if (!theirsByKey.contains(keyOf(row)))
            theirsByKey.insert(keyOf(row), &row);
    QSet<QString> baseKeys;
    for (const Row& row : base)
        baseKeys.insert(keyOf(row));

    QList<Row> merged;
    QSet<QString> present;
    // Rows the user edited or deleted keep their old base: a later merge must
    // still know the key they had, or the old entry would come back.
    QHash<QUuid, Row> newBase = base;
    const auto takeFromStore = [&](Row row) {
        remembered.insert(row.id, row.recency());
        newBase.insert(row.id, row);
        merged.append(std::move(row));
    };
    for (const Row& row : mine) {
        const auto b = base.constFind(row.id);
        if (b != base.cend() && *b == row) {
            const auto t = theirsByKey.constFind(keyOf(*b));
            if (t == theirsByKey.cend()) {
                newBase.remove(row.id); // removed elsewhere
                continue;
            }
            Row taken = **t;
            taken.id = row.id;
            takeFromStore(std::move(taken));
        } else {
            merged.append(row);
        }
        present.insert(keyOf(merged.last()));
    }
    for (const Row& row : theirs) {
        const QString key = keyOf(row);
        if (baseKeys.contains(key) || present.contains(key))
            continue;
        Row added = row;
        added.id = QUuid::createUuid();
        present.insert(key);
        takeFromStore(std::move(added));
    }
    mine = std::move(merged);
    base = std::move(newBase);
}

} // namespace veskaro::EditorRows
