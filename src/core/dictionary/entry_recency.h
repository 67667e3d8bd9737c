// SPDX-License-Identifier: MIT
// The rules around an entry's `updatedAt`: which edits count as a change,
// how the time is written to and read from CSV cells, the newest-first order
// and the "frozen" order that keeps rows in place while the user edits them.
#pragma once

#include <algorithm>
#include <numeric>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include "core/dictionary/user_dictionary.h"

namespace veskaro::EntryRecency {

// The part of a rule whose change makes it count as edited; switching a rule
// on or off does not.
struct RuleContent {
    QString pattern;
    QString replacement;
    bool isRegex = false;
    std::optional<QString> comment;
    QString group;

    RuleContent() = default;
    RuleContent(QString p, QString r, bool regex, std::optional<QString> c, QString g)
        : pattern(std::move(p)), replacement(std::move(r)), isRegex(regex), comment(std::move(c)), group(std::move(g))
    {
    }
    explicit RuleContent(const UserDictionary::Rule& rule)
        : pattern(rule.pattern), replacement(rule.replacement), isRegex(rule.isRegexRule()), comment(rule.comment),
          group(rule.group.value_or(QString()))
    {
    }
    bool operator==(const RuleContent&) const = default;
};

struct HintContent {
    QString word;
    QString reading; // empty when the hint has none
    bool operator==(const HintContent&) const = default;
};

struct SnippetContent {
    QString trigger;
    QString content;
    std::optional<QString> comment;
    bool operator==(const SnippetContent&) const = default;
};

// "2025-03-01T09:30:00+09:00" in `zone`; "Z" for UTC, and for a moment whose
// offset in `zone` had seconds; empty when absent or outside the years 1–9999.
[[nodiscard]] QString csvText(const std::optional<QDateTime>& date,
                              const QTimeZone& zone = QTimeZone::systemTimeZone());
// ISO 8601 (with or without fraction), then the spreadsheet forms
// "yyyy-MM-dd HH:mm:ss", "yyyy/MM/dd HH:mm:ss", "yyyy-MM-dd HH:mm",
// "yyyy/MM/dd HH:mm", "yyyy-MM-dd", "yyyy/MM/dd" in `zone`. Nothing for a
// cell that reads as a date csvText() cannot write back ("12012/03/01": a
// year past 9999).
[[nodiscard]] std::optional<QDateTime> dateFromCSV(const QString& cell,
                                                   const QTimeZone& zone = QTimeZone::systemTimeZone());

// Dated entries newest first, then undated; ties: the later index first.
[[nodiscard]] QList<qsizetype> newestFirstOrder(const QList<std::optional<QDateTime>>& dates);

// New ids first (last added on top), then the frozen ids still present, in
// frozen order.
template <class Id>
[[nodiscard]] QList<Id> applyingFrozenOrder(const QList<Id>& frozen, const QList<Id>& current)
{
    const QSet<Id> frozenSet(frozen.cbegin(), frozen.cend());
    const QSet<Id> currentSet(current.cbegin(), current.cend());
    QList<Id> out;
    for (auto it = current.crbegin(); it != current.crend(); ++it)
        if (!frozenSet.contains(*it))
            out.append(*it);
    for (const Id& id : frozen)
        if (currentSet.contains(id))
            out.append(id);
    return out;
}

template <class Content>
[[nodiscard]] std::optional<QDateTime> updatedAt(const Content& before, const Content& after,
                                                 const std::optional<QDateTime>& previous, const QDateTime& now)
{
    return before == after ? previous : std::optional<QDateTime>(now);
}

} // namespace veskaro::EntryRecency
