// SPDX-License-Identifier: MIT
// Raw DEFLATE (RFC 1951: no zlib header, no checksum), the compression of the
// synced values. Inflation streams through one fixed buffer and stops as soon
// as the output would pass the limit, so a small value that inflates to a
// huge one (a "zip bomb") costs at most the limit in memory.
#pragma once

#include <QByteArray>

#include "core/kit/expected.h"

namespace veskaro::RawDeflate {

enum class InflateError {
    Empty,        // no input at all
    Corrupt,      // not a DEFLATE stream, or one zlib rejects part way
    Truncated,    // the input ended before the stream did
    TooLarge,     // the output would pass the limit
};

inline constexpr qsizetype kChunkSize = 65'536;

// One-shot compression at zlib's default level; nullopt only when zlib fails.
[[nodiscard]] std::optional<QByteArray> compress(const QByteArray& data);
// The whole stream inflated, at most `limit` bytes.
[[nodiscard]] Expected<QByteArray, InflateError> inflate(const QByteArray& data, qsizetype limit);

} // namespace veskaro::RawDeflate
