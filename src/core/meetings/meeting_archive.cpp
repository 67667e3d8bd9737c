// SPDX-License-Identifier: MIT
#include "core/meetings/meeting_archive.h"

#include <algorithm>
#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/kit/dates.h"
#include "core/kit/regex.h"
#include "core/kit/text.h"
#include "core/meetings/meeting_speaker_label.h"
#include "core/shell/app_data_directory.h"

namespace veskaro {

namespace {

// Stores meetings as JSON files and caches nothing: the file names are the state, and the folder
// is looked at again for each operation. makeRecord() only proposes an id, save() claims it by
// creating the file and then prunes older ones, and updateIfPresent() rewrites a file that is
// still there. Pruning orders by id while load() sorts by the stored date, so the id format,
// isValidId() and newerFirst() must change together.
const QString kSuffix = QStringLiteral(".json");

// Splits at newlines, trims the pieces and drops the blank ones, so "a\n\n b" becomes "a b".
QString flattenNewlines(const QString& text)
{
    QStringList parts;
    QString piece;
    auto flush = [&] {
        const QString trimmed = text::trimmedWhitespace(piece);
        if (!trimmed.isEmpty())
            parts << trimmed;
        piece.clear();
    };
    for (const QString& c : text::characters(text)) {
        if (text::isNewline(text::scalars(c).front()))
            flush();
        else
            piece += c;
    }
    flush();
    return parts.join(QLatin1Char(' '));
}

// The id's own order: date and time, then the suffix as a number ("-10" after "-9").
bool newerFirst(const QString& a, const QString& b)
{
    // The first 15 characters are the date and time in fixed width, so text order is time order.
    const QString baseA = a.left(15), baseB = b.left(15);
    if (baseA != baseB)
        return baseA > baseB;
    // Index 15 holds the dash and the number starts at 16. A bare id counts as 1, which makes it
    // older than "-2".
    const int suffixA = a.size() > 15 ? a.mid(16).toInt() : 1;
    const int suffixB = b.size() > 15 ? b.mid(16).toInt() : 1;
    return suffixA > suffixB;
}

} // namespace

QString MeetingArchive::defaultDirectory()
{
    return AppDataDirectory::path() + QStringLiteral("/meetings");
}

bool MeetingArchive::isValidId(const QString& id)
{
    // Nine digits at most keep the suffix within an int for the toInt() calls. A failed match
    // counts as invalid.
    static const Regex pattern = Regex::builtIn(QStringLiteral("[0-9]{8}-[0-9]{6}(-[0-9]{1,9})?"));
    return pattern.matchesEntirely(id).valueOr(false);
}

QString MeetingArchive::fileFor(const QString& id) const
{
    return m_directory + QLatin1Char('/') + id + kSuffix;
}

QStringList MeetingArchive::recordIds() const
{
    QStringList ids;
    const QFileInfoList entries =
        QDir(m_directory).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // A symbolic link is no record even when its name fits, so it is neither loaded nor
        // pruned.
        if (!name.endsWith(kSuffix) || entry.isSymLink())
            continue;
        const QString id = name.left(name.size() - kSuffix.size());
        if (isValidId(id))
            ids << id;
    }
    return ids;
}

MeetingRecord MeetingArchive::makeRecord(const QString& transcript, const QDateTime& date) const
{
    // UTC keeps ids in time order when the local zone or daylight saving time changes.
    const QString base = dates::formatFixed(date.toUTC(), QStringLiteral("yyyyMMdd-HHmmss"), QTimeZone::utc());
    QString id = base;
    // exists() follows links and is false for one whose target is missing, so the link test is
    // needed to see that name as taken.
    for (int n = 2; QFileInfo::exists(fileFor(id)) || QFileInfo(fileFor(id)).isSymLink(); ++n)
        id = base + QLatin1Char('-') + QString::number(n);
    MeetingRecord record;
    record.id = id;
    record.date = date;
    record.transcript = transcript;
    return record;
}

Expected<MeetingRecord, files::FileError> MeetingArchive::save(MeetingRecord record) const
{
    // The id becomes part of a path, so the format check also keeps out slashes and "..".
    if (!isValidId(record.id))
        return unexpected(files::FileError{files::FileErrorKind::Io, EINVAL, QStringLiteral("invalid record id")});
    if (auto made = AppDataDirectory::ensureOrThrow(m_directory); !made)
        return unexpected(made.error());
    const QString base = record.id.left(15);
    // A bare id starts at 1, so its first retry is "-2"; an id ending in "-4" goes on to "-5".
    int n = record.id.size() > 15 ? record.id.mid(16).toInt() : 1;
    for (;;) {
        // The JSON is built again on each try because record.id may have changed, and load() skips
        // a record whose id differs from its file name.
        auto written = files::writeNew(fileFor(record.id), record.toJson());
        if (written)
            break;
        // Only a taken name is worth another suffix; any other error ends the loop.
        if (written.error().errnoValue != EEXIST)
            return unexpected(written.error());
        record.id = base + QLatin1Char('-') + QString::number(++n);
    }
    prune(record.id);
    return record;
}

Expected<bool, files::FileError> MeetingArchive::updateIfPresent(const MeetingRecord& record) const
{
    if (!isValidId(record.id))
        return false;
    const QFileInfo existing(fileFor(record.id));
    // A record deleted or pruned in the meantime is not brought back by a late update.
    if (!existing.exists() || existing.isSymLink())
        return false;
    auto written = files::writeAtomically(fileFor(record.id), record.toJson());
    if (!written)
        return unexpected(written.error());
    return true;
}

QList<MeetingRecord> MeetingArchive::load() const
{
    QList<MeetingRecord> records;
    for (const QString& id : recordIds()) {
        const auto data = files::readAll(fileFor(id));
        if (!data)
            continue;
        auto record = MeetingRecord::fromJson(*data);
        if (record && record->id == id)
            records << *record;
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const MeetingRecord& a, const MeetingRecord& b) { return a.date > b.date; });
    return records;
}

void MeetingArchive::deleteRecord(const QString& id) const
{
    if (isValidId(id))
        QFile::remove(fileFor(id));
}

void MeetingArchive::deleteAll() const
{
    for (const QString& id : recordIds())
        QFile::remove(fileFor(id));
}

void MeetingArchive::prune(const QString& keeping) const
{
    QStringList ids = recordIds();
    std::sort(ids.begin(), ids.end(), newerFirst);
    int kept = 0;
    for (const QString& id : ids) {
        if (id == keeping)
            continue;
        // The record in `keeping` holds one of the ten places whatever its date, so nine others
        // stay. Of twelve files including it, the two oldest others go.
        if (kept < maxRecords - 1)
            ++kept;
        else
            QFile::remove(fileFor(id));
    }
}

QString MeetingArchive::headline(const QString& text, qsizetype limit)
{
    QStringList parts;
    bool started = false;
    for (const QString& line : MeetingSpeakerLabel::lines(text)) {
        const auto label = MeetingSpeakerLabel::parse(line);
        // Once text was taken, the next label ends the title, so it stays with one speaker. A
        // labelled line with an empty body does not count as a start.
        if (started && label)
            break;
        const QString flat = flattenNewlines(label ? label->body : line);
        if (flat.isEmpty())
            continue;
        parts << flat;
        if (text::characterCount(parts.join(QLatin1Char(' '))) > limit)
            break;
        started = true;
    }
    const QString joined = parts.join(QLatin1Char(' '));
    // The ellipsis comes on top of the limit: at 40, a text of 50 characters gives 41.
    if (text::characterCount(joined) > limit)
        return text::prefixCharacters(joined, limit) + QStringLiteral("…");
    return joined;
}

} // namespace veskaro
