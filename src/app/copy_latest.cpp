// SPDX-License-Identifier: MIT
#include "app/copy_latest.h"

#include "app/history_list_model.h"
#include "core/history/history_text.h"
#include "core/kit/files.h"
#include "core/kit/text.h"

namespace veskaro::CopyLatest {

namespace {

// Finds the newest history text worth copying and words the outcome of a copy for two places.
// latestHistoryText() walks the recording groups in the order given and reads files until one
// yields text. Both message functions shorten copied text through copyLatestPreview(), which uses
// isLineBreak() to flatten it to one line.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

std::optional<QString> latestHistoryText(const QString& historyFolder)
{
    const auto groups = HistoryModel::newestGroups(historyFolder);
    int looked = 0;
    for (const auto& group : groups) {
        // Counted before the checks below, so groups without a text file or with undecodable text
        // use up the limit too: the 51st is never read.
        if (looked++ >= kSearchedRecordings)
            break;
        if (group.txt.isEmpty())
            continue;
        const auto bytes = files::readAll(group.txt);
        if (!bytes)
            continue;
        const auto content = text::decodeUtf8Strict(*bytes);
        if (!content)
            continue;
        if (auto final = HistoryText::finalText(*content); final && !final->isEmpty())
            return final;
    }
    return std::nullopt;
}

QString copyLatestPreview(const QString& text, int limit)
{
    QStringList pieces;
    QString current;
    for (const QChar c : text) {
        if (isLineBreak(c)) {
            // Skipping empty pieces makes CR LF act as one break: "a", CR, LF, "b" becomes "a b"
            // with a single space.
            if (!current.isEmpty())
                pieces << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        pieces << current;
    const QString joined = pieces.join(QLatin1Char(' '));
    // With a limit of 12, 12 characters stay whole; 13 become the first 12 plus the ellipsis.
    if (text::characterCount(joined) <= limit)
        return joined;
    return text::prefixCharacters(joined, limit) + QStringLiteral("…");
}

QString copyLatestNotice(const CopyLatestOutcome& outcome)
{
    if (const auto* copied = std::get_if<Copied>(&outcome))
        return QStringLiteral("「") + copyLatestPreview(copied->text, kPreviewLimit) +
               QStringLiteral("」をコピーしました（Ctrl+V で貼れます）");
    if (std::holds_alternative<NothingToCopy>(outcome))
        return QStringLiteral("コピーできる履歴の文字がありません");
    // Only ClipboardWriteFailed is left here; an alternative added to the variant would get this
    // text too.
    return QStringLiteral("クリップボードに書き込めませんでした");
}

QString copyLatestHistoryWindowNote(const CopyLatestOutcome& outcome)
{
    if (const auto* copied = std::get_if<Copied>(&outcome))
        return QStringLiteral("いちばん新しい文字「") + copyLatestPreview(copied->text, kPreviewLimit) +
               QStringLiteral("」をクリップボードに入れました（Ctrl+V で貼れます）");
    if (std::holds_alternative<NothingToCopy>(outcome))
        return QStringLiteral("クリップボードに入れられる文字がありませんでした");
    return QStringLiteral("クリップボードに書き込めませんでした");
}

} // namespace veskaro::CopyLatest
