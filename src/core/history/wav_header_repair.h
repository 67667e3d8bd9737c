// SPDX-License-Identifier: MIT
// Mends recordings cut short by a crash. The recorder fills a WAV's two size
// fields only when it closes the file, so a recording interrupted on the way
// keeps its audio but declares 0 bytes of it. The repair rewrites the RIFF
// size and the "data" size from the file's real length — nothing else, and
// only for files inside the folder that owns them. The file keeps its
// modification time, so the history keeps its order.
#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

namespace veskaro {

class ActiveRecording;

namespace WavHeaderRepair {

struct Result {
    enum class Kind { Repaired, CannotRepair, NotNeeded };
    Kind kind = Kind::NotNeeded;
    qint64 bytes = 0; // Repaired: the data size now declared
    QString reason;   // CannotRepair: why, in Japanese

    static Result repaired(qint64 bytes) { return {Kind::Repaired, bytes, {}}; }
    static Result cannotRepair(const QString& reason) { return {Kind::CannotRepair, 0, reason}; }
    static Result notNeeded() { return {}; }
    bool operator==(const Result&) const = default;
};

// The reasons a file is left as it is, in the order they are checked.
namespace Reason {
inline const QString outsideFolder = QStringLiteral("アプリの録音フォルダの外のファイル");
inline const QString cannotOpen = QStringLiteral("開けない");
inline const QString cannotReadSize = QStringLiteral("大きさが読めない");
inline const QString cannotReadHead = QStringLiteral("先頭が読めない");
inline const QString notWav = QStringLiteral("WAV の形をしていない");
inline const QString tooLarge = QStringLiteral("4GB を超えている");
inline const QString cannotWrite = QStringLiteral("書き込めない");
} // namespace Reason

// Repairs `file` when it declares no audio but holds at least one whole frame.
// Symbolic links are resolved for the ownership check; the file that passed
// the check is the one opened and written (no link followed after it).
[[nodiscard]] Result repairIfTruncated(const QString& file, const QString& owningFolder);

struct SweepTotals {
    int repaired = 0;
    qint64 bytes = 0;
    bool operator==(const SweepTotals&) const = default;
};

// What a sweep must leave alone: the recording in progress (as `recorder`
// reports it, when given) and any file modified less than a few seconds
// before `now`.
struct SweepGuard {
    QDateTime now;
    const ActiveRecording* recorder = nullptr;
};

// Repairs the folder's ".wav" files; with `modifiedSince`, files whose
// modification time is known and earlier are skipped.
[[nodiscard]] SweepTotals repairAll(const QString& folder, const std::optional<QDateTime>& modifiedSince,
                                    const SweepGuard& guard);

// The diagnostic-log line of a sweep that repaired something.
[[nodiscard]] QString repairLogLine(int repaired, qint64 bytes);

} // namespace WavHeaderRepair
} // namespace veskaro
