// SPDX-License-Identifier: MIT
#include "core/sync/raw_deflate.h"

#include <memory>

#include <zlib.h>

namespace veskaro::RawDeflate {

namespace {
// Negative window bits select raw DEFLATE in zlib.
constexpr int kRawWindowBits = -15;
} // namespace

// Compresses and inflates byte arrays as raw DEFLATE through zlib, each call with its own stream
// and no shared state. Compression sizes its output up front and finishes in one step, while
// inflation loops over a fixed buffer and sorts each outcome into finished, too large, truncated
// or corrupt.
std::optional<QByteArray> compress(const QByteArray& data)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // Created only after a successful init; it releases zlib's internal state on every return
    // below.
    const std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, deflateEnd);
    QByteArray out;
    // The bound depends on the stream's settings, so it is asked for after init. It leaves room
    // for a single Z_FINISH call to complete.
    out.resize(qsizetype(deflateBound(&stream, uLong(data.size()))));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        return std::nullopt;
    // Cuts the buffer from the worst-case bound to the bytes written.
    out.resize(qsizetype(stream.total_out));
    return out;
}

Expected<QByteArray, InflateError> inflate(const QByteArray& data, qsizetype limit)
{
    if (data.isEmpty())
        return unexpected(InflateError::Empty);
    z_stream stream{};
    if (inflateInit2(&stream, kRawWindowBits) != Z_OK)
        return unexpected(InflateError::Corrupt);
    const std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());

    QByteArray out;
    QByteArray buffer(kChunkSize, Qt::Uninitialized);
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = uInt(buffer.size());
        // The "::" is needed: without it the name would find this namespace's own inflate().
        const int status = ::inflate(&stream, Z_FINISH);
        const qsizetype produced = buffer.size() - qsizetype(stream.avail_out);
        if (produced > 0) {
            // Checked before appending, so the result never grows past the limit, though it may
            // equal it. With a limit of 100,000, one full chunk of 65,536 fits and a second is
            // refused.
            if (out.size() + produced > limit)
                return unexpected(InflateError::TooLarge);
            out.append(buffer.constData(), produced);
        }
        if (status == Z_STREAM_END)
            return out;
        // Z_BUF_ERROR with output room left means the input ran out first.
        if (status == Z_BUF_ERROR && stream.avail_out > 0)
            return unexpected(InflateError::Truncated);
        // Z_BUF_ERROR with a full buffer is normal under Z_FINISH; the loop empties the buffer and
        // goes on.
        if (status != Z_OK && status != Z_BUF_ERROR)
            return unexpected(InflateError::Corrupt);
        if (produced < kChunkSize && stream.avail_in == 0)
            return unexpected(InflateError::Truncated);
    }
}

} // namespace veskaro::RawDeflate
