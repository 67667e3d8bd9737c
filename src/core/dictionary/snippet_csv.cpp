// SPDX-License-Identifier: MIT
#include "core/dictionary/snippet_csv.h"

#include <algorithm>

#include "core/dictionary/csv_core.h"
#include "core/dictionary/entry_recency.h"
#include "core/kit/text.h"

namespace veskaro::SnippetCSV {

namespace {

// Turns snippets into CSV text and back. The order of this enum ties the parts together: the
// header row, the alias lists, the cells encode() writes and the column positions read() looks up
// all follow it, so a new column has to be put in the same place in each. read() finds the columns
// from the header, then sorts each later record into a snippet, a reported skip or a silent
// omission; parse() keeps only the snippets.
enum Field { Trigger, Content, Comment, Updated, FieldCount };

const QStringList& headerRow()
{
    static const QStringList header{QStringLiteral("合言葉"), QStringLiteral("本文"), QStringLiteral("メモ"),
                                    QStringLiteral("更新日時")};
    return header;
}

// The outer list is indexed by Field, since read() uses the result of the header match as
// column[Trigger], column[Content] and so on.
const QList<QStringList>& headerAliases()
{
    static const QList<QStringList> aliases{
        QStringList{QStringLiteral("合言葉"), QStringLiteral("あいことば"), QStringLiteral("キーワード"),
                    QStringLiteral("trigger"), QStringLiteral("keyword")},
        QStringList{QStringLiteral("本文"), QStringLiteral("定型文"), QStringLiteral("内容"), QStringLiteral("content"),
                    QStringLiteral("text"), QStringLiteral("body")},
        QStringList{QStringLiteral("メモ"), QStringLiteral("備考"), QStringLiteral("comment"), QStringLiteral("memo"),
                    QStringLiteral("note")},
        QStringList{QStringLiteral("更新日時"), QStringLiteral("更新"), QStringLiteral("updated"),
                    QStringLiteral("updatedat"), QStringLiteral("updated at")},
    };
    return aliases;
}

} // namespace

// A snippet without a comment gets an empty cell, which read() turns back into nullopt.
QByteArray encode(const QList<SnippetStore::Snippet>& snippets)
{
    CSVCore::Table table{headerRow()};
    for (const auto& snippet : snippets)
        table.append(QStringList{snippet.trigger, snippet.content, snippet.comment.value_or(QString()),
                                 EntryRecency::csvText(snippet.updatedAt)});
    return CSVCore::encode(table);
}

// The lines are ready-made CSV, so commas and quotes inside a value must be escaped by hand here.
// The two sample rows have no "# " in front, so read() takes them as real snippets if the user
// leaves them in; their last cell, the date, is empty.
QByteArray templateData()
{
    return CSVCore::wrap(QStringList{
        headerRow().join(QLatin1Char(',')),
        QStringLiteral("マイアドレス,taro.yamada@example.com,「マイアドレス」とだけ話すとこの本文が挿入される,"),
        QStringLiteral("署名,\"尾瑠弁電\n代表 山田 太郎\",本文に改行やカンマを含めるときは値全体を \"\" で囲む,"),
        QStringLiteral("# 使い方: 「合言葉」だけを発話すると「本文」がそのまま挿入される（文中では展開されない）。"),
        QStringLiteral("# 合言葉は句読点・ひらがな/カタカナ・全半角の違いを無視して一致する。"),
        QStringLiteral("# 本文に改行やカンマ・引用符 \" を含めるときは、その値全体を \"\" で囲む（\" は \"\" と二重にする）。"),
        QStringLiteral("# 「更新日時」は一覧を新しい順に並べるためだけの欄。空のままでよい（読み込んだ日時が入る）。"),
        QStringLiteral("# この行のように # で始まる行と空行は読み込み時に無視される。"),
        QStringLiteral("# 注意: 合言葉を「# 」「// 」（記号のあとに半角スペース）で始めることはできない（コメント行と区別できないため）。"),
        QStringLiteral("# 保存するときは必ず UTF-8（CSV UTF-8）形式で。"),
    });
}

std::optional<QString> decodeText(const QByteArray& bytes)
{
    return CSVCore::decodeText(bytes);
}

std::optional<Read> read(const QString& text)
{
    const CSVCore::CheckedTable table = CSVCore::readCheckedTable(text);
    // A broken first line leaves no header to go by.
    if (!table.hasHeader())
        return std::nullopt;
    const CSVCore::Record& header = table.records.front().fields;
    const QList<qsizetype> column = CSVCore::headerColumns(header, headerAliases());
    // Only the trigger column is required. Without a content column the file is still accepted,
    // but each row with a trigger that is not a comment is then reported as NoContent.
    if (column[Trigger] < 0)
        return std::nullopt;

    Read read;
    for (int line : table.brokenQuoteLines)
        read.skipped.append(SkippedRow{line, SkippedRow::Reason::BrokenQuote});
    // Record 0 is the header.
    for (qsizetype r = 1; r < table.records.size(); ++r) {
        const QStringList& record = table.records[r].fields;
        const int line = table.records[r].line;
        // Gives an empty string both for a column the header lacks and for a row that ends before
        // it.
        auto cell = [&](Field f) {
            return column[f] >= 0 && column[f] < record.size() ? record[column[f]] : QString();
        };
        // Cells beyond the header are no part of the row; a short row has
        // empty cells where it stops.
        const QStringList named = record.mid(0, header.size());
        const bool blank = std::all_of(named.cbegin(), named.cend(), [](const QString& c) { return text::isBlank(c); });
        // Trimmed before the comment test, so an indented "# note" is a comment too, while "#tag"
        // without the space is an ordinary trigger.
        const QString trigger = text::trimmedWhitespaceAndNewlines(cell(Trigger));
        if (blank || trigger.startsWith(QStringLiteral("# ")) || trigger.startsWith(QStringLiteral("// ")))
            continue;
        // Kept untrimmed: leading spaces and line breaks are part of the text to insert, and only
        // wholly blank content is refused.
        const QString content = cell(Content);
        std::optional<SkippedRow::Reason> reason;
        // The trigger is tested first, so a row holding nothing but a memo is reported as
        // NoTrigger.
        if (trigger.isEmpty())
            reason = SkippedRow::Reason::NoTrigger;
        else if (text::isBlank(content))
            reason = SkippedRow::Reason::NoContent;
        if (reason) {
            read.skipped.append(SkippedRow{line, *reason});
            continue;
        }
        const QString comment = text::trimmedWhitespaceAndNewlines(cell(Comment));
        // A cell no format reads, or a year past 9999, gives no date: the
        // import stamps its own time on what it takes in anyway.
        read.snippets.append(SnippetStore::Snippet{trigger, content,
                                                   comment.isEmpty() ? std::nullopt : std::optional<QString>(comment),
                                                   EntryRecency::dateFromCSV(cell(Updated))});
    }
    // The broken-quote lines were added before the loop; sorting puts them among the other rows in
    // file order.
    std::sort(read.skipped.begin(), read.skipped.end(),
              [](const SkippedRow& a, const SkippedRow& b) { return a.line < b.line; });
    return read;
}

std::optional<QList<SnippetStore::Snippet>> parse(const QString& text)
{
    auto r = read(text);
    if (!r)
        return std::nullopt;
    return std::move(r->snippets);
}

} // namespace veskaro::SnippetCSV
