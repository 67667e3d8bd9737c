// SPDX-License-Identifier: MIT
#include "core/dictionary/dictionary_csv.h"

#include <algorithm>
#include <array>

#include "core/dictionary/csv_core.h"
#include "core/dictionary/entry_recency.h"
#include "core/kit/text.h"

namespace veskaro::DictionaryCSV {

namespace {

// Writes the user dictionary as CSV rows and reads such rows back. encode() lays out the cells in
// the order of this enum and leaves quoting and framing to CSVCore. read() gets checked records
// from CSVCore, finds the columns by header name, and sorts the rows after the header into rules,
// hints, reported rows and silently dropped ones. The header row, the alias list and the rows
// built in encode() all rely on the enum's order, so a new field has to go in at the same place in
// each of them.
enum Field { Pattern, Replacement, Reading, RegexFlag, Comment, Enabled, Group, Updated, Kind, FieldCount };

// read() compares the trimmed kind cell with these exact texts, so changing one would make rows
// already written with it count as unmarked.
const QString kRuleKind = QStringLiteral("ルール");
// Word rows are marked too, so that a word beginning with "#" or "//" (a
// hashtag, a path) is not read back as a comment.
const QString kHintKind = QStringLiteral("ヒント");
const QString kContextWordKind = QStringLiteral("文脈語");

// One name per Field value, in that order. encode() writes the whole list, templateData() only its
// front part.
const QStringList& headerRow()
{
    static const QStringList header{
        QStringLiteral("変換元"), QStringLiteral("変換先"), QStringLiteral("読み"),     QStringLiteral("正規表現"),
        QStringLiteral("メモ"),   QStringLiteral("有効"),   QStringLiteral("グループ"), QStringLiteral("更新日時"),
        QStringLiteral("種別"),
    };
    return header;
}

// The position in the outer list is the Field value. The names must be in lower case, because
// headerColumns() lowers the header cell and not the alias.
const QList<QStringList>& headerAliases()
{
    static const QList<QStringList> aliases{
        // The editor names the two sides in these words, and a user's own
        // table is likely to use them.
        QStringList{QStringLiteral("変換元"), QStringLiteral("from"), QStringLiteral("誤認識される表記"),
                    QStringLiteral("誤認識された表記")},
        QStringList{QStringLiteral("変換先"), QStringLiteral("to"), QStringLiteral("正しい表記")},
        QStringList{QStringLiteral("読み"), QStringLiteral("よみ"), QStringLiteral("reading")},
        QStringList{QStringLiteral("正規表現"), QStringLiteral("regex")},
        QStringList{QStringLiteral("メモ"), QStringLiteral("備考"), QStringLiteral("comment"), QStringLiteral("memo"),
                    QStringLiteral("note")},
        QStringList{QStringLiteral("有効"), QStringLiteral("enabled")},
        QStringList{QStringLiteral("グループ"), QStringLiteral("group")},
        QStringList{QStringLiteral("更新日時"), QStringLiteral("更新"), QStringLiteral("updated"),
                    QStringLiteral("updatedat"), QStringLiteral("updated at")},
        QStringList{QStringLiteral("種別"), QStringLiteral("kind")},
    };
    return aliases;
}

// Cells are compared after flagCell(), so Latin words belong here in lower case. A word found in
// no list counts as not said: the rule is then neither a regular expression nor switched off.
const QStringList& yesWords()
{
    static const QStringList words{
        QStringLiteral("yes"), QStringLiteral("true"), QStringLiteral("1"),      QStringLiteral("y"),
        QStringLiteral("on"),  QStringLiteral("はい"), QStringLiteral("有効"),   QStringLiteral("\u25CB"),
        QStringLiteral("\u25EF"), QStringLiteral("\u2713"),
    };
    return words;
}

const QStringList& noWords()
{
    static const QStringList words{
        QStringLiteral("no"),     QStringLiteral("false"), QStringLiteral("0"),      QStringLiteral("n"),
        QStringLiteral("off"),    QStringLiteral("いいえ"), QStringLiteral("無効"), QStringLiteral("\u00D7"),
        QStringLiteral("\u2715"),
    };
    return words;
}

QString flagCell(const QString& cell)
{
    return text::trimmedWhitespaceAndNewlines(cell).toLower();
}

// A rule row's remaining cells: the flags, comment and group, already trimmed.
UserDictionary::Rule ruleFrom(const QString& pattern, const QString& replacement,
                              const std::array<QString, FieldCount>& cell, const std::optional<QDateTime>& updated)
{
    UserDictionary::Rule rule;
    rule.pattern = pattern;
    rule.replacement = replacement;
    // A regular expression has to be asked for with a yes word; otherwise the field stays as the
    // new rule has it.
    if (yesWords().contains(flagCell(cell[RegexFlag])))
        rule.isRegex = true;
    if (!cell[Comment].isEmpty())
        rule.comment = cell[Comment];
    // The other way round from the regex flag: a rule is on unless a no word stands in the cell,
    // so an empty cell gives true. The importer's merge() relies on this, as true switches a
    // stored rule that was off back on.
    rule.enabled = !noWords().contains(flagCell(cell[Enabled]));
    if (!cell[Group].isEmpty())
        rule.group = cell[Group];
    rule.updatedAt = updated;
    return rule;
}

} // namespace

QByteArray encode(const UserDictionary::File& file)
{
    CSVCore::Table table{headerRow()};
    for (const auto& rule : file.rules) {
        // The cells must stand in the order of Field. Flags are written only where they differ
        // from what read() assumes for an empty cell: "yes" for a regular expression, "no" for a
        // disabled rule.
        table.append(QStringList{
            rule.pattern,
            rule.replacement,
            QString(),
            rule.isRegexRule() ? QStringLiteral("yes") : QString(),
            rule.comment.value_or(QString()),
            rule.enabled == false ? QStringLiteral("no") : QString(),
            rule.group.value_or(QString()),
            EntryRecency::csvText(rule.updatedAt),
            kRuleKind,
        });
    }
    const QList<UserDictionary::Hint> hints = file.hints.value_or(QList<UserDictionary::Hint>());
    // Words already written as hints. A word that is also a loose context word gets one row only,
    // the hint's, which can carry a reading.
    QSet<QString> hintWords;
    for (const auto& hint : hints) {
        hintWords.insert(text::nfc(UserDictionary::trimmedWord(hint.word)));
        table.append(QStringList{hint.word, QString(), hint.reading.value_or(QString()), QString(), QString(),
                                 QString(), QString(), EntryRecency::csvText(hint.updatedAt), kHintKind});
    }
    for (const QString& word : file.contextWords.value_or(QStringList())) {
        // A composed and a decomposed form are the same word.
        if (hintWords.contains(text::nfc(UserDictionary::trimmedWord(word))))
            continue;
        // Starts with one empty cell per field, so that only the word and its kind need to be set.
        QStringList row(FieldCount);
        row[Pattern] = word;
        row[Kind] = kContextWordKind;
        table.append(row);
    }
    return CSVCore::encode(table);
}

QByteArray templateData()
{
    // Takes the columns before Kind, eight in all. The example rows thus carry no kind cell and
    // are sorted by whether the second cell is filled.
    const QStringList header = headerRow().mid(0, Kind);
    // These lines skip row(), so they have to be valid CSV as written: a comma in an explanation
    // would start a new cell. The explanations begin with "# " and are dropped as comments when
    // the template is read.
    return CSVCore::wrap(QStringList{
        header.join(QLatin1Char(',')),
        QStringLiteral("ヴェスカロ,Veskaro,,,製品名の表記ゆれを修正,,仕事,"),
        QStringLiteral("尾瑠弁電,,おるべんでる,,固有名詞は読みを入れると認識されやすい,,,"),
        QStringLiteral("# 使い方: 「変換先」に入力すると置換ルール、空のままなら認識ヒント（「読み」にかなを書く）。"),
        QStringLiteral("# 「読み」はヒント行（変換先が空の行）でだけ使われる。ルール行に書いた読みは無視される。"),
        QStringLiteral("# 「正規表現」列に yes と書くと変換元を正規表現として扱う。「有効」列に no と書くと一時オフ。"),
        QStringLiteral("# 「更新日時」は一覧を新しい順に並べるためだけの欄。空のままでよい（読み込んだ日時が入る）。"),
        QStringLiteral("# この行のように # で始まる行と空行は読み込み時に無視される。"),
        QStringLiteral("# 保存するときは必ず UTF-8（CSV UTF-8）形式で。Excel で = + - @ から始まる値を入れる場合は先頭に ' を付ける。"),
    });
}

std::optional<Read> read(const QString& text)
{
    const CSVCore::CheckedTable table = CSVCore::readCheckedTable(text);
    Read read;
    // Noted before the rows are walked, and so out of line order until the sort at the end.
    for (int line : table.brokenQuoteLines)
        read.skipped.append(SkippedRow{line, SkippedRow::Reason::BrokenQuote});
    // A broken first line leaves no header to go by.
    if (!table.hasHeader())
        return std::nullopt;
    const CSVCore::Record& header = table.records.front().fields;
    const QList<qsizetype> column = CSVCore::headerColumns(header, headerAliases());
    // The pattern column is the only one required; other missing columns just read as empty cells.
    if (column[Pattern] < 0)
        return std::nullopt;

    UserDictionary::File& file = read.file;
    // The list must exist before the loop, which appends through it; a file without hints
    // therefore gives an empty list rather than none.
    file.hints.emplace();
    for (qsizetype r = 1; r < table.records.size(); ++r) {
        const QStringList& record = table.records[r].fields;
        const int line = table.records[r].line;
        // Cells as they stand in the file. A missing column or a row that stops early leaves the
        // cell empty.
        std::array<QString, FieldCount> raw;
        for (int f = 0; f < FieldCount; ++f)
            if (column[f] >= 0 && column[f] < record.size())
                raw[f] = record[column[f]];
        // Trimmed copies, used to decide what a row is. The raw cells stay at hand for marked
        // rules, whose white space counts.
        std::array<QString, FieldCount> cell;
        for (int f = 0; f < FieldCount; ++f)
            cell[f] = f == Updated ? raw[f] : text::trimmedWhitespaceAndNewlines(raw[f]);
        // A cell no format reads, or a year past 9999, gives no date: the
        // import stamps its own time on what it takes in anyway.
        const std::optional<QDateTime> updated = EntryRecency::dateFromCSV(raw[Updated]);

        // Cells beyond the header are no part of the row.
        const QStringList named = record.mid(0, header.size());
        // Looks at the columns under the header, known or not. A row with text only in an unknown
        // column is not blank and is reported as having no pattern.
        const bool blank = std::all_of(named.cbegin(), named.cend(), [](const QString& c) {
            return text::trimmedWhitespaceAndNewlines(c).isEmpty();
        });
        if (blank)
            continue;
        const QString& pattern = cell[Pattern];
        // The date and the kind are left out on purpose of this test: a row with just "#tag" and a
        // date still counts as having nothing else.
        const bool othersEmpty = cell[Replacement].isEmpty() && cell[Reading].isEmpty() && cell[RegexFlag].isEmpty()
            && cell[Comment].isEmpty() && cell[Enabled].isEmpty() && cell[Group].isEmpty();
        // Tests the raw pattern, so a pattern of nothing but spaces is still a rule. A marked row
        // with an empty pattern falls through and is reported below.
        const bool markedRule = cell[Kind] == kRuleKind && !raw[Pattern].isEmpty();
        const bool markedWord = cell[Kind] == kHintKind || cell[Kind] == kContextWordKind;
        // "# " or "// " at the start makes a comment whatever else the row holds. Without the
        // space the other cells decide: "#tag" alone is a comment, "#tag,タグ" is a rule.
        const bool comment = !markedRule && !markedWord
            && (pattern.startsWith(QStringLiteral("# ")) || pattern.startsWith(QStringLiteral("// "))
                || ((pattern.startsWith(QLatin1Char('#')) || pattern.startsWith(QStringLiteral("//"))) && othersEmpty));
        if (comment)
            continue;
        // A row this program wrote as a rule: its texts stand exactly as they were.
        if (markedRule) {
            file.rules.append(ruleFrom(raw[Pattern], raw[Replacement], cell, updated));
            continue;
        }
        if (pattern.isEmpty()) {
            read.skipped.append(SkippedRow{line, SkippedRow::Reason::NoPattern});
            continue;
        }
        // Without a replacement the row is a hint, and only its reading and date are taken along.
        // Rows marked as context words come this way too and so return as hints.
        if (cell[Replacement].isEmpty()) {
            UserDictionary::Hint hint;
            hint.word = pattern;
            if (!cell[Reading].isEmpty())
                hint.reading = cell[Reading];
            hint.updatedAt = updated;
            file.hints->append(hint);
            continue;
        }
        file.rules.append(ruleFrom(pattern, cell[Replacement], cell, updated));
    }
    std::sort(read.skipped.begin(), read.skipped.end(),
              [](const SkippedRow& a, const SkippedRow& b) { return a.line < b.line; });
    return read;
}

std::optional<UserDictionary::File> parse(const QString& text)
{
    auto r = read(text);
    if (!r)
        return std::nullopt;
    return std::move(r->file);
}

std::optional<QString> decodeText(const QByteArray& bytes)
{
    return CSVCore::decodeText(bytes);
}

} // namespace veskaro::DictionaryCSV
