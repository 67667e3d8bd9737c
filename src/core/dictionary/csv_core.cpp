// SPDX-License-Identifier: MIT
#include "core/dictionary/csv_core.h"

#include <algorithm>
#include <memory>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include "core/kit/text.h"

namespace veskaro::CSVCore {

namespace {

// Turns tables of cells into CSV bytes and a file's bytes back into cells. Writing runs from
// encode() through row(), which guards and quotes the fields, to wrap(), which adds the mark and
// line ends. Reading takes the steps in turn: decodeText() gives text or nothing,
// detectDelimiter() picks the separator, parseRecords() or readCheckedTable() splits the text, and
// the formula guard comes off only after the split. Both directions share one trigger set, so the
// apostrophe put on by the writer is the one the reader takes off.
QString encodeField(const QString& field)
{
    QString value = field;
    // The guard goes on before the quoting, so it ends up inside the quotes, where the reader
    // finds it as the first character of the cell.
    if (!value.isEmpty() && formulaInjectionTriggers().contains(text::firstScalar(value)))
        value.prepend(QLatin1Char('\''));
    if (value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\n'))
        || value.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled before the outer pair is added, or the outer pair would be
        // doubled as well: say "hi" becomes "say ""hi""".
        value.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        value = QLatin1Char('"') + value + QLatin1Char('"');
    }
    return value;
}

// Lets the unique_ptr close the converter on every return path of decodeStrict().
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// Decodes with the converter's stop callback: any byte sequence that is not
// valid in `charset` fails the whole decoding.
std::optional<QString> decodeStrict(const char* charset, const QByteArray& bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(charset, &status));
    if (U_FAILURE(status))
        return std::nullopt;
    // Without this callback ICU would put a substitute character in place of bad bytes and report
    // success.
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    QString out;
    // Every byte yields at most one UTF-16 unit in these charsets, plus room.
    out.resize(bytes.size() + 1);
    const int32_t length = ucnv_toUChars(conv.get(), reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                                         bytes.constData(), int32_t(bytes.size()), &status);
    // The warning does not count for U_FAILURE: it means the text filled the buffer with no room
    // left for the terminating zero. It is treated as a failure too.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
        return std::nullopt;
    out.resize(length);
    return out;
}

} // namespace

// The set is built once and lives until the program ends, so the reference can be kept. The
// apostrophe is a member so that a value already starting with one survives the round trip: 'abc
// is written as ''abc and read back as 'abc.
const QSet<char32_t>& formulaInjectionTriggers()
{
    static const QSet<char32_t> triggers{U'=', U'+', U'-', U'@', U'\'', U'\t', U'\r'};
    return triggers;
}

QString row(const Record& record)
{
    QStringList fields;
    fields.reserve(record.size());
    for (const QString& f : record)
        fields.append(encodeField(f));
    return fields.join(QLatin1Char(','));
}

QByteArray encode(const Table& table)
{
    QStringList lines;
    lines.reserve(table.size());
    for (const Record& r : table)
        lines.append(row(r));
    return wrap(lines);
}

// Takes the lines as they are: they must already be valid CSV, and a line break inside a quoted
// field passes through unchanged.
QByteArray wrap(const QStringList& lines)
{
    // U+FEFF is added as a character; toUtf8() turns it into the three bytes EF BB BF that
    // decodeText() looks for.
    QString text = QString(QChar(0xFEFF));
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    if (lines.isEmpty())
        text += QStringLiteral("\r\n");
    return text.toUtf8();
}

// Tries the encodings from the surest sign to the weakest: a mark first, then strict UTF-8, then
// CP932. The order matters, because many UTF-8 texts also pass as valid CP932 and would come out
// as the wrong characters.
std::optional<QString> decodeText(const QByteArray& bytes)
{
    QByteArray rest = bytes;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        rest = bytes.mid(3);
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // The mark gives the byte order; no other encoding is tried.
        return decodeStrict("UTF-16", bytes);
    }
    if (auto utf8 = text::decodeUtf8Strict(rest)) {
        // Takes off one more U+FEFF left at the front, as in a file that carries the mark twice.
        if (utf8->startsWith(QChar(0xFEFF)))
            utf8->remove(0, 1);
        return utf8;
    }
    // What spreadsheet programs on Japanese systems save: Shift-JIS with the
    // Windows extensions (CP932).
    return decodeStrict("windows-31j", rest);
}

// Looks at the first line only. A comma wins over a TAB, and a line with neither counts as
// comma-separated, which suits a file of one column.
QChar detectDelimiter(const QString& text)
{
    qsizetype end = text.size();
    for (qsizetype k = 0; k < text.size(); ++k)
        if (text[k] == u'\n' || text[k] == u'\r') {
            end = k;
            break;
        }
    const QStringView first = QStringView(text).left(end);
    if (first.contains(u','))
        return QLatin1Char(',');
    if (first.contains(u'\t'))
        return QLatin1Char('\t');
    return QLatin1Char(',');
}

Table parseRecords(const QString& text, QChar delimiter)
{
    Table records;
    Record record;
    QString field;
    bool quoted = false;
    const auto endRecord = [&] {
        record.append(field);
        field.clear();
        // A record of one empty cell is a blank line and is dropped; a line holding just a comma
        // has two empty cells and is kept.
        if (!(record.size() == 1 && record.front().isEmpty()))
            records.append(record);
        record.clear();
    };
    const qsizetype n = text.size();
    for (qsizetype k = 0; k < n; ++k) {
        const QChar c = text[k];
        if (quoted) {
            if (c == u'"') {
                if (k + 1 < n && text[k + 1] == u'"') {
                    field.append(QLatin1Char('"'));
                    ++k;
                } else {
                    quoted = false;
                }
            } else {
                field.append(c);
            }
            continue;
        }
        // A quote opens a quoted value only at the start of a cell; in a"b it is plain text.
        if (c == u'"' && field.isEmpty()) {
            quoted = true;
        } else if (c == delimiter) {
            record.append(field);
            field.clear();
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && k + 1 < n && text[k + 1] == u'\n')
                ++k;
            endRecord();
        } else {
            field.append(c);
        }
    }
    // Ends a last line that has no line break. After a final line break both are empty, so no
    // extra record appears.
    if (!(field.isEmpty() && record.isEmpty()))
        endRecord();
    return records;
}

// Removes the apostrophe only when a trigger follows it: '=1 becomes =1, while 'tis stays whole,
// as does a lone apostrophe.
QString stripFormulaInjectionGuard(const QString& field)
{
    if (field.size() < 2 || field[0] != u'\'')
        return field;
    if (!formulaInjectionTriggers().contains(text::firstScalar(field.mid(1))))
        return field;
    return field.mid(1);
}

Table readTable(const QString& text)
{
    Table records = parseRecords(text, detectDelimiter(text));
    for (auto& record : records)
        for (auto& field : record)
            field = stripFormulaInjectionGuard(field);
    return records;
}

CheckedTable readCheckedTable(const QString& text)
{
    return readCheckedTable(text, detectDelimiter(text));
}

// Reads one record per turn of the outer loop and remembers where it began, so that a record with
// broken quotes can be thrown away and reading taken up again one line further on.
CheckedTable readCheckedTable(const QString& text, QChar delimiter)
{
    CheckedTable table;
    const qsizetype n = text.size();
    const auto isBreak = [](QChar c) { return c == u'\r' || c == u'\n'; };
    // The position after the line break that ends the line holding `from`.
    const auto nextLine = [&](qsizetype from) {
        qsizetype k = from;
        while (k < n && !isBreak(text[k]))
            ++k;
        if (k < n && text[k] == u'\r' && k + 1 < n && text[k + 1] == u'\n')
            ++k;
        return std::min(k + 1, n);
    };
    qsizetype k = 0;
    int line = 1;
    while (k < n) {
        const qsizetype start = k;
        const int startLine = line;
        Record record;
        QString field;
        bool quoted = false;
        // Set from a closing quote to the next delimiter. It keeps a second quote from opening the
        // same cell again when the value so far is empty.
        bool afterClosingQuote = false;
        bool broken = false;
        while (k < n) {
            const QChar c = text[k];
            if (quoted) {
                if (c == u'"') {
                    if (k + 1 < n && text[k + 1] == u'"') {
                        field.append(QLatin1Char('"'));
                        k += 2;
                        continue;
                    }
                    quoted = false;
                    afterClosingQuote = true;
                    ++k;
                    continue;
                }
                field.append(c);
                if (isBreak(c)) {
                    // Keeps both characters of a CR LF inside a quoted value but counts them as
                    // one line.
                    if (c == u'\r' && k + 1 < n && text[k + 1] == u'\n')
                        field.append(text[++k]);
                    ++line;
                }
                ++k;
                continue;
            }
            if (c == u'"' && field.isEmpty() && !afterClosingQuote) {
                quoted = true;
                ++k;
                continue;
            }
            if (c == delimiter) {
                record.append(field);
                field.clear();
                afterClosingQuote = false;
                ++k;
                continue;
            }
            if (isBreak(c)) {
                if (c == u'\r' && k + 1 < n && text[k + 1] == u'\n')
                    ++k;
                ++k;
                ++line;
                break;
            }
            // Spaces and TABs after a closing quote are tolerated and become part of the cell;
            // other text marks the record as broken.
            if (afterClosingQuote && c != u' ' && c != u'\t')
                broken = true;
            field.append(c);
            ++k;
        }
        if (quoted || broken) {
            table.brokenQuoteLines.append(startLine);
            k = nextLine(start);
            // The count is set back as well, because the inner loop has already counted the line
            // breaks it ran over.
            line = startLine + 1;
            continue;
        }
        record.append(field);
        // Blank lines give no record, yet their line has been counted, so later line numbers still
        // match the file.
        if (record.size() == 1 && record.front().isEmpty())
            continue;
        for (auto& f : record)
            f = stripFormulaInjectionGuard(f);
        table.records.append(NumberedRecord{record, startLine});
    }
    return table;
}

QList<qsizetype> headerColumns(const Record& header, const QList<QStringList>& aliases)
{
    QList<qsizetype> column(aliases.size(), -1);
    for (qsizetype c = 0; c < header.size(); ++c) {
        QString key = header[c];
        key.remove(QChar(0xFEFF));
        key = text::trimmedWhitespaceAndNewlines(key).toLower();
        // The leftmost matching column wins, and a key already served is passed over: under
        // "from,to,from" the third column is used by nobody.
        for (qsizetype f = 0; f < aliases.size(); ++f)
            if (column[f] < 0 && aliases[f].contains(key)) {
                column[f] = c;
                break;
            }
    }
    return column;
}

} // namespace veskaro::CSVCore
