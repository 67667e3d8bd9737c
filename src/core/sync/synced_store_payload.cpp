// SPDX-License-Identifier: MIT
#include "core/sync/synced_store_payload.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/formatting/custom_format_mode_store.h"
#include "core/kit/json.h"

namespace veskaro::SyncedStorePayload {

namespace {

// The stores' own encoders define each record's members; re-reading their
// output and writing it canonically keeps one definition of the layout.
json::Value treeOf(const QByteArray& storedForm, const QString& member)
{
    auto parsed = json::parse(storedForm);
    // The input comes from the store's own encoder, so anything but an object is a programming
    // error: debug builds stop here, release builds return a default value.
    Q_ASSERT(parsed && parsed->isObject());
    if (!parsed || !parsed->isObject())
        return {};
    // An empty member name selects the whole object, which is how the dictionary is passed.
    return json::Value::fromQt(member.isEmpty() ? *parsed : parsed->toObject().value(member));
}

// A bare array payload, wrapped back into its file's outer object for the store's decoder.
std::optional<QByteArray> wrappedArray(const QByteArray& payload, const QString& member)
{
    auto parsed = json::parse(payload);
    // An object is refused here, even one that is the store's complete file: the synced form is
    // the bare array.
    if (!parsed || !parsed->isArray())
        return std::nullopt;
    // For snippets, [...] becomes {"snippets":[...]}, the shape the store's decoder reads.
    return QJsonDocument(QJsonObject{{member, *parsed}}).toJson(QJsonDocument::Compact);
}

} // namespace

json::Value value(const UserDictionary::File& dictionary)
{
    return treeOf(UserDictionary::encode(dictionary), {});
}

json::Value value(const QList<SnippetStore::Snippet>& snippets)
{
    // Only the snippets member is taken back out, so nothing else the file's encoding holds
    // reaches the synced bytes or their hash.
    return treeOf(SnippetStore::encode(SnippetStore::File{snippets}), QStringLiteral("snippets"));
}

json::Value value(const QList<CustomFormatMode>& modes)
{
    return treeOf(CustomFormatModeStore::encode(modes), QStringLiteral("modes"));
}

QByteArray canonical(const UserDictionary::File& dictionary)
{
    return json::writeCanonical(value(dictionary));
}

QByteArray canonical(const QList<SnippetStore::Snippet>& snippets)
{
    return json::writeCanonical(value(snippets));
}

QByteArray canonical(const QList<CustomFormatMode>& modes)
{
    return json::writeCanonical(value(modes));
}

std::optional<UserDictionary::File> decodeDictionary(const QByteArray& payload)
{
    // The dictionary's payload already is its file's object, so it needs no wrapping.
    return UserDictionary::decode(payload);
}

std::optional<QList<SnippetStore::Snippet>> decodeSnippets(const QByteArray& payload)
{
    const auto wrapped = wrappedArray(payload, QStringLiteral("snippets"));
    if (!wrapped)
        return std::nullopt;
    auto file = SnippetStore::decode(*wrapped);
    if (!file)
        return std::nullopt;
    // The file is a local value, so its list can be moved out instead of copied.
    return std::move(file->snippets);
}

std::optional<QList<CustomFormatMode>> decodeModes(const QByteArray& payload)
{
    const auto wrapped = wrappedArray(payload, QStringLiteral("modes"));
    if (!wrapped)
        return std::nullopt;
    return CustomFormatModeStore::decode(*wrapped);
}

QString changeHash(const QByteArray& canonicalBytes)
{
    // The bytes are hashed as given, so other spacing or key order gives another hash; pass the
    // output of canonical(). The 32 hash bytes become 64 digits, the form isChangeHash() accepts
    // for an envelope's includes.
    return QString::fromLatin1(QCryptographicHash::hash(canonicalBytes, QCryptographicHash::Sha256).toHex());
}

} // namespace veskaro::SyncedStorePayload
