// SPDX-License-Identifier: MIT
#include "core/meetings/meeting_record.h"

#include "core/kit/json.h"
#include "core/meetings/meeting_archive.h"

namespace veskaro {

// Stores a meeting as one JSON object, reads it back, and takes the one-line title from the
// transcript alone. toJson and fromJson rely on the same eight member names and types, so a change
// on one side only makes stored records unreadable.
QString MeetingRecord::headline() const
{
    return MeetingArchive::headline(transcript, MeetingArchive::headlineLimit);
}

QByteArray MeetingRecord::toJson() const
{
    json::Value value = json::object();
    value.add(QStringLiteral("id"), id)
        .add(QStringLiteral("date"), json::Value::date(date))
        .add(QStringLiteral("transcript"), transcript)
        .add(QStringLiteral("summary"), summary)
        .add(QStringLiteral("readable"), readable)
        .add(QStringLiteral("readableTruncated"), readableTruncated)
        .add(QStringLiteral("readableUnformatted"), readableUnformatted)
        .add(QStringLiteral("readableTotal"), readableTotal);
    // Compact form: no indentation, and a "/" in the text stays as it is instead of becoming "\/".
    json::WriteOptions options;
    options.pretty = false;
    options.escapeSlash = false;
    return json::write(value, options);
}

std::optional<MeetingRecord> MeetingRecord::fromJson(const QByteArray& data)
{
    const auto parsed = json::parse(data);
    // Valid JSON of another shape, such as an array, gives no record, just like text that does not
    // parse.
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    json::ObjectReader reader(parsed->toObject());
    MeetingRecord record;
    record.id = reader.string(QStringLiteral("id"));
    record.date = reader.date(QStringLiteral("date"));
    record.transcript = reader.string(QStringLiteral("transcript"));
    record.summary = reader.string(QStringLiteral("summary"));
    record.readable = reader.string(QStringLiteral("readable"));
    record.readableTruncated = reader.boolean(QStringLiteral("readableTruncated"));
    record.readableUnformatted = reader.integer(QStringLiteral("readableUnformatted"));
    record.readableTotal = reader.integer(QStringLiteral("readableTotal"));
    // The reader is asked once, after all eight reads. Until then the fields may come from missing
    // or mistyped members, so the record must not leave the function earlier.
    if (!reader.ok())
        return std::nullopt;
    return record;
}

} // namespace veskaro
