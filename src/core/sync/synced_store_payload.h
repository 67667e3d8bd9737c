// SPDX-License-Identifier: MIT
// The canonical JSON of each synced store (compact, keys sorted, "/" not
// escaped, dates as seconds since 2001-01-01) and its change hash, so that
// equal content gives equal bytes on every device whatever the member order
// in its files. The dictionary is its file object; snippets and modes are
// bare arrays, not wrapped in their files' outer objects.
//
//   snippets []            -> "[]", hash = SHA-256("[]") in lower-case hex
//   {"b":1,"a":"x/y"}      -> {"a":"x/y","b":1}
#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

#include "core/dictionary/snippet_store.h"
#include "core/dictionary/user_dictionary.h"
#include "core/formatting/custom_format_mode.h"
#include "core/kit/json.h"

namespace veskaro::SyncedStorePayload {

// The stores' records as JSON trees, for the canonical form and the backup file.
[[nodiscard]] json::Value value(const UserDictionary::File& dictionary);
[[nodiscard]] json::Value value(const QList<SnippetStore::Snippet>& snippets);
[[nodiscard]] json::Value value(const QList<CustomFormatMode>& modes);

[[nodiscard]] QByteArray canonical(const UserDictionary::File& dictionary);
[[nodiscard]] QByteArray canonical(const QList<SnippetStore::Snippet>& snippets);
[[nodiscard]] QByteArray canonical(const QList<CustomFormatMode>& modes);

// A payload read back as the store's value; nullopt when it does not decode.
[[nodiscard]] std::optional<UserDictionary::File> decodeDictionary(const QByteArray& payload);
[[nodiscard]] std::optional<QList<SnippetStore::Snippet>> decodeSnippets(const QByteArray& payload);
[[nodiscard]] std::optional<QList<CustomFormatMode>> decodeModes(const QByteArray& payload);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
[[nodiscard]] QString changeHash(const QByteArray& canonicalBytes);

} // namespace veskaro::SyncedStorePayload
