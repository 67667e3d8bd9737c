// SPDX-License-Identifier: MIT
#include "core/history/history_record_loader.h"

#include "core/history/history_file_name.h"
#include "core/history/history_folder.h"
#include "core/history/history_text.h"
#include "core/kit/files.h"
#include "core/kit/text.h"

namespace veskaro::HistoryRecordLoader {

QList<HistoryRecord> load(const QString& folder)
{
    QList<HistoryRecord> records;
    // Only the names are needed: no file of the folder is examined.
    const auto items = HistoryFolder::list(folder, HistoryFolder::Attributes::Skip);
    if (!items)
        return records;
    for (const HistoryFolder::Item& item : *items) {
        if (item.lowerExtension != QStringLiteral("txt"))
            continue;
        const auto bytes = files::readAll(HistoryFolder::filePath(folder, item.name));
        if (!bytes)
            continue;
        const std::optional<QString> content = text::decodeUtf8Strict(*bytes);
        if (!content)
            continue;
        const HistoryText::Parsed parsed = HistoryText::parse(*content);
        if (!parsed.finalText)
            continue;
        const std::optional<QDateTime> date = HistoryFileName::parseDate(item.baseName);
        if (!date)
            continue;
        records.append(HistoryRecord{*date, item.baseName, parsed.raw, *parsed.finalText, parsed.isSnippet()});
    }
    return records;
}

} // namespace veskaro::HistoryRecordLoader
