// SPDX-License-Identifier: MIT
// The most recent meetings on disk, one JSON file per meeting named after its
// id, in one folder (0700). Only files named as record ids ("20260101-093000",
// "20260101-093000-2") are ours: anything else in the folder is neither
// listed, nor counted for ids, nor touched by the retention. A new record's
// file is created exclusively, so two meetings of the same second never
// overwrite each other: the later one takes the next free "-N" suffix.
#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "core/kit/expected.h"
#include "core/kit/files.h"
#include "core/meetings/meeting_record.h"

namespace veskaro {

class MeetingArchive {
public:
    static constexpr int maxRecords = 10;
    static constexpr qsizetype headlineLimit = 40;

    explicit MeetingArchive(QString directory) : m_directory(std::move(directory)) {}
    // <data folder>/meetings
    [[nodiscard]] static QString defaultDirectory();
    [[nodiscard]] const QString& directory() const { return m_directory; }

    [[nodiscard]] static bool isValidId(const QString& id);

    // A record with an id from the date (UTC) that no file uses yet; nothing written.
    [[nodiscard]] MeetingRecord makeRecord(const QString& transcript, const QDateTime& date) const;
    // Creates the record's file (exclusively; a taken id moves on to the next
    // free suffix) and keeps the newest ten. Gives the record as saved.
    [[nodiscard]] Expected<MeetingRecord, files::FileError> save(MeetingRecord record) const;
    // Rewrites the record's file only when it exists; gives whether it did.
    [[nodiscard]] Expected<bool, files::FileError> updateIfPresent(const MeetingRecord& record) const;
    // Every valid record whose id matches its file name, newest date first.
    [[nodiscard]] QList<MeetingRecord> load() const;
    void deleteRecord(const QString& id) const;
    void deleteAll() const;

    [[nodiscard]] static QString headline(const QString& text, qsizetype limit = headlineLimit);

private:
    [[nodiscard]] QStringList recordIds() const;
    [[nodiscard]] QString fileFor(const QString& id) const;
    void prune(const QString& keeping) const;

    QString m_directory;
};

} // namespace veskaro
