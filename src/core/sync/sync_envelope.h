// SPDX-License-Identifier: MIT
// The value each synced store keeps in the sync folder: raw DEFLATE of a
// compact JSON envelope {"updatedAt", "deviceID", "payload"}, where the
// payload is the writer's canonical JSON of the store carried as a string.
// Every device reads and writes these bytes, so the layout is fixed.
//
// One optional member rides along: "includes", the change hashes of values
// other devices pushed that the writer had already taken into its content
// when it wrote. It tells a device whether its own last push survived in
// what it reads (see CloudSyncDecision::settle). Readers that predate it
// ignore it; a malformed one reads as empty rather than refusing the value.
//
// Reading validates before anything is trusted: a value that is empty,
// corrupt, truncated, inflates past 5 MiB, is not an envelope, comes from a
// newer format, carries a time before 1970 or more than a year in the
// reader's future, or an over-long payload, is refused with a cause.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/kit/expected.h"

namespace veskaro {

struct SyncEnvelopeError {
    enum class Kind {
        Empty,
        Corrupt,
        Truncated,
        TooLarge,
        NotAnEnvelope,
        NewerFormat,
        InvalidTimestamp,
        FutureTimestamp,
        PayloadTooLarge,
    };
    Kind kind = Kind::Corrupt;
    qint64 version = 0; // NewerFormat only

    [[nodiscard]] QString description() const;
    [[nodiscard]] QString logDescription() const;
};

class SyncEnvelope {
public:
    static constexpr qsizetype kMaxInflatedBytes = 5'242'880;
    static constexpr qsizetype kMaxPayloadBytes = 5'242'880;
    // How far into the reader's future a writer's clock may be (365 days).
    static constexpr double kMaxFutureSkewSeconds = 31'536'000;
    // Envelopes carry no version today; a later format that adds one above
    // this is refused rather than half-read.
    static constexpr qint64 kFormatVersion = 1;
    // The most recent hashes kept in "includes"; older ones are dropped.
    static constexpr qsizetype kMaxIncludes = 32;
    // The last kMaxIncludes entries of `hashes` (oldest first).
    [[nodiscard]] static QStringList newestIncludes(const QStringList& hashes);

    struct Decoded {
        double updatedAt = 0; // seconds since 1970
        QString deviceID;
        QByteArray payloadJSON;
        QStringList includes; // change hashes, oldest first
    };

    // The stored bytes; nullopt when compression fails (the push then does nothing).
    // `includes` is written only when not empty, at most its last kMaxIncludes.
    [[nodiscard]] static std::optional<QByteArray> make(const QByteArray& canonicalPayload, double updatedAt,
                                                         const QString& deviceID, const QStringList& includes = {});
    // `now`: the reader's clock in seconds since 1970.
    [[nodiscard]] static Expected<Decoded, SyncEnvelopeError> decode(const QByteArray& stored, double now);
};

} // namespace veskaro
