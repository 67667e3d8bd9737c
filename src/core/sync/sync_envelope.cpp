// SPDX-License-Identifier: MIT
#include "core/sync/sync_envelope.h"

#include <algorithm>
#include <cmath>

#include "core/kit/json.h"
#include "core/sync/raw_deflate.h"

namespace veskaro {

namespace {

// Turns a store's canonical payload into the compressed JSON text the sync folder holds, and turns
// such text back into checked values. make() builds the object, writes it and compresses it;
// decode() goes the other way, and the first step or test that fails decides the error kind. The
// includes list is the exception: bad entries in it are dropped without refusing the envelope.
// Both directions cut that list with newestIncludes(). No state is kept between calls, and the
// reader's clock comes in as an argument.
SyncEnvelopeError failure(SyncEnvelopeError::Kind kind)
{
    // Zero means no version to report; decode() builds the NewerFormat error itself, with the
    // number it read.
    return SyncEnvelopeError{kind, 0};
}

bool isChangeHash(const QString& text)
{
    // Upper-case digits are refused: changeHash() writes lower case, and hashes are compared as
    // plain text.
    const auto lowerHex = [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); };
    return text.size() == 64 && std::all_of(text.begin(), text.end(), lowerHex);
}

// Only well-formed hashes, the most recent kMaxIncludes of them.
QStringList readIncludes(const QJsonValue& value)
{
    QStringList hashes;
    if (!value.isArray())
        return hashes;
    // A repeated hash keeps its first, older place: A, B, A reads as A, B.
    for (const QJsonValue& entry : value.toArray())
        if (entry.isString() && isChangeHash(entry.toString()) && !hashes.contains(entry.toString()))
            hashes << entry.toString();
    // Cutting comes after filtering, so bad or repeated entries use up no places: of 40 entries
    // with 10 malformed, all 30 good ones stay.
    return SyncEnvelope::newestIncludes(hashes);
}

} // namespace

QString SyncEnvelopeError::description() const
{
    switch (kind) {
    case Kind::Empty:
        return QStringLiteral("同期データが空です");
    case Kind::Corrupt:
        return QStringLiteral("同期データが壊れています（展開できませんでした）");
    case Kind::Truncated:
        return QStringLiteral("同期データが途中で切れています（同期フォルダへの書き込みが終わっていない可能性があります）");
    case Kind::TooLarge:
        return QStringLiteral("同期データが大きすぎます（展開後は最大 5MB まで）");
    case Kind::NotAnEnvelope:
        return QStringLiteral("同期データの形式が正しくありません");
    case Kind::NewerFormat:
        return QStringLiteral("新しい形式の同期データです（バージョン ") + QString::number(version) +
               QStringLiteral("）。アプリを最新版に更新してください");
    case Kind::InvalidTimestamp:
        return QStringLiteral("同期データの更新日時が正しくありません");
    case Kind::FutureTimestamp:
        return QStringLiteral("同期データの更新日時が1年以上先になっています（書き込んだ端末の時計を確認してください）");
    case Kind::PayloadTooLarge:
        return QStringLiteral("同期データの内容が大きすぎます（最大 5MB まで）");
    }
    // Reached only if kind holds none of the named values. Without a default label the compiler
    // can warn when a new kind has no text.
    return {};
}

// The same causes as fixed English text for the log. The format number is the only part taken from
// the envelope, so neither the device ID nor the payload shows up there.
QString SyncEnvelopeError::logDescription() const
{
    switch (kind) {
    case Kind::Empty: return QStringLiteral("sync envelope: empty");
    case Kind::Corrupt: return QStringLiteral("sync envelope: corrupt deflate stream");
    case Kind::Truncated: return QStringLiteral("sync envelope: truncated deflate stream");
    case Kind::TooLarge: return QStringLiteral("sync envelope: inflated size over limit");
    case Kind::NotAnEnvelope: return QStringLiteral("sync envelope: not an envelope");
    case Kind::NewerFormat: return QStringLiteral("sync envelope: newer format %1").arg(version);
    case Kind::InvalidTimestamp: return QStringLiteral("sync envelope: invalid updatedAt");
    case Kind::FutureTimestamp: return QStringLiteral("sync envelope: updatedAt too far in the future");
    case Kind::PayloadTooLarge: return QStringLiteral("sync envelope: payload over limit");
    }
    return {};
}

QStringList SyncEnvelope::newestIncludes(const QStringList& hashes)
{
    // With 40 hashes the start is 40 - 32 = 8, which drops the 8 oldest. With 5 the difference is
    // negative and max() holds the start at 0, so all stay.
    return hashes.mid(std::max<qsizetype>(0, hashes.size() - kMaxIncludes));
}

std::optional<QByteArray> SyncEnvelope::make(const QByteArray& canonicalPayload, double updatedAt,
                                             const QString& deviceID, const QStringList& includes)
{
    json::Value envelope = json::object();
    envelope.add(QStringLiteral("updatedAt"), json::Value(updatedAt));
    envelope.add(QStringLiteral("deviceID"), deviceID);
    // Canonical output is valid UTF-8; fromUtf8 would put U+FFFD in anything else.
    envelope.add(QStringLiteral("payload"), QString::fromUtf8(canonicalPayload));
    // With no hashes the member is left out altogether; readIncludes() then finds no array and
    // gives an empty list.
    if (!includes.isEmpty())
        envelope.add(QStringLiteral("includes"), json::Value::stringArray(newestIncludes(includes)));
    // These options shape the outer object only. The payload is already a finished string, so its
    // own key order is untouched, and parsing takes the slash escapes off again.
    const QByteArray text = json::write(envelope, json::WriteOptions{.pretty = false, .sortKeys = false,
                                                                     .escapeSlash = true});
    return RawDeflate::compress(text);
}

Expected<SyncEnvelope::Decoded, SyncEnvelopeError> SyncEnvelope::decode(const QByteArray& stored, double now)
{
    using Kind = SyncEnvelopeError::Kind;
    auto inflated = RawDeflate::inflate(stored, kMaxInflatedBytes);
    if (!inflated) {
        switch (inflated.error()) {
        case RawDeflate::InflateError::Empty: return unexpected(failure(Kind::Empty));
        case RawDeflate::InflateError::Corrupt: return unexpected(failure(Kind::Corrupt));
        case RawDeflate::InflateError::Truncated: return unexpected(failure(Kind::Truncated));
        case RawDeflate::InflateError::TooLarge: return unexpected(failure(Kind::TooLarge));
        }
        // Catches an error value outside the four cases above.
        return unexpected(failure(Kind::Corrupt));
    }
    auto parsed = json::parse(*inflated);
    if (!parsed || !parsed->isObject())
        return unexpected(failure(Kind::NotAnEnvelope));
    json::ObjectReader reader(parsed->toObject());
    const auto version = reader.optInt(QStringLiteral("version"));
    const double updatedAt = reader.number(QStringLiteral("updatedAt"));
    const QString deviceID = reader.string(QStringLiteral("deviceID"));
    const QString payload = reader.string(QStringLiteral("payload"));
    // One test covers the four reads above, before any of their values is used. It also comes
    // before the version test, so a newer format whose basic members no longer read this way is
    // reported as NotAnEnvelope, not NewerFormat.
    if (!reader.ok())
        return unexpected(failure(Kind::NotAnEnvelope));
    // A missing version is accepted, since make() writes none. Version 1 passes too; 2 is refused
    // and carried in the error.
    if (version && *version > kFormatVersion)
        return unexpected(SyncEnvelopeError{Kind::NewerFormat, *version});
    // NaN makes every comparison false, so without isfinite() it would pass both this sign test
    // and the future test below. Zero is accepted.
    if (!std::isfinite(updatedAt) || updatedAt < 0)
        return unexpected(failure(Kind::InvalidTimestamp));
    // Exactly 365 days ahead still passes; only a later time is refused.
    if (updatedAt > now + kMaxFutureSkewSeconds)
        return unexpected(failure(Kind::FutureTimestamp));
    // The limit counts UTF-8 bytes, not the string's UTF-16 units: one kana is 1 unit but 3 bytes.
    QByteArray payloadBytes = payload.toUtf8();
    if (payloadBytes.size() > kMaxPayloadBytes)
        return unexpected(failure(Kind::PayloadTooLarge));
    // The includes are taken from the parsed object, not through the reader, so a wrong type there
    // cannot make the envelope fail.
    return Decoded{updatedAt, deviceID, std::move(payloadBytes),
                   readIncludes(parsed->toObject().value(QStringLiteral("includes")))};
}

} // namespace veskaro
