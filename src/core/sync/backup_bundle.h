// SPDX-License-Identifier: MIT
// The whole of the user's content — dictionary, snippets, custom formatting
// modes — in one JSON file ({"customModes", "dictionary", "snippets",
// "version"}), and the merge that reads such a file back: nothing already
// stored is deleted; the caller learns what was added, updated and skipped.
//
// A bundle is checked whole before anything is written: too large, not a
// bundle, a newer version or too many entries change nothing, and neither
// does a store that cannot be read. Adopted content goes through the same
// checks as every import: the dictionary's merge refuses unsafe regular
// expressions and applies its limits, modes are sanitised. The two list merges
// are also the sync's union of snippets and modes.
#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include "core/dictionary/snippet_store.h"
#include "core/dictionary/user_dictionary.h"
#include "core/formatting/custom_format_mode.h"
#include "core/kit/expected.h"
#include "core/kit/files.h"

namespace veskaro {

class CustomFormatModeStore;

class BackupBundle {
public:
    static constexpr qint64 kCurrentVersion = 1;
    static constexpr qint64 kMaxFileBytes = 5'242'880;
    static constexpr qsizetype kMaxEntries = 10'000; // snippets, and modes, each

    struct Payload {
        qint64 version = kCurrentVersion;
        UserDictionary::File dictionary;
        QList<SnippetStore::Snippet> snippets;
        QList<CustomFormatMode> customModes;
        bool operator==(const Payload&) const = default;
    };

    struct MergeReport {
        UserDictionary::ImportResult dictionary;
        int addedSnippets = 0;
        int skippedSnippets = 0;
        int addedModes = 0;
        int updatedModes = 0;
        int skippedModes = 0;
        [[nodiscard]] bool isEmpty() const
        {
            return dictionary.isEmpty() && addedSnippets == 0 && addedModes == 0 && updatedModes == 0;
        }
        bool operator==(const MergeReport&) const = default;
    };

    struct BundleError {
        enum class Kind { UnsupportedVersion, Unreadable, UnrecognizedFormat, TooLarge, TooManyEntries };
        Kind kind = Kind::UnrecognizedFormat;
        qint64 version = 0; // UnsupportedVersion only
        [[nodiscard]] QString description() const;
    };

    // A store that could not be read or written, by its Japanese name.
    struct StoreError {
        QString store;       // "辞書", "定型文", "カスタムモード", "バックアップファイル"
        QString description; // the store's own message
        QString logDescription;
    };

    // An export writes nothing when a store cannot be read, rather than a
    // backup with that part silently empty.
    struct ExportError {
        StoreError cause;                           // a store that could not be read
        std::optional<files::FileError> writeError; // or the backup file that could not be written
        [[nodiscard]] QString description() const;
    };

    struct ImportFailure {
        std::optional<BundleError> bundleError;
        std::optional<StoreError> storeError;
        // What was already saved when a later store failed; nullopt when
        // nothing was written. The caller announces the import when set.
        std::optional<MergeReport> partial;
        QStringList savedStores;
        [[nodiscard]] QString description() const;
        [[nodiscard]] QString logDescription() const;
    };

    // The stores a bundle is read from and merged into.
    struct Stores {
        const UserDictionary& dictionary;
        const SnippetStore& snippets;
        CustomFormatModeStore& modes;
    };

    // Pretty-printed, keys sorted, "/" not escaped.
    [[nodiscard]] static QByteArray encode(const UserDictionary::File& dictionary,
                                           const QList<SnippetStore::Snippet>& snippets,
                                           const QList<CustomFormatMode>& customModes);
    static Expected<void, ExportError> exportCurrent(const QString& path, const Stores& stores);
    // "veskaro-backup-yyyyMMdd.json", Gregorian digits whatever the user's locale.
    [[nodiscard]] static QString defaultFileName(const QDateTime& date,
                                                 const QTimeZone& zone = QTimeZone::systemTimeZone());
    [[nodiscard]] static Expected<Payload, BundleError> decode(const QByteArray& bytes);
    static Expected<MergeReport, ImportFailure> importBundle(const QString& path, const Stores& stores,
                                                             const QDateTime& now);

    struct SnippetMerge {
        QList<SnippetStore::Snippet> snippets;
        int added = 0;
        int skipped = 0;
    };
    // By normalised trigger; existing snippets win and are never changed.
    [[nodiscard]] static SnippetMerge mergeSnippets(const QList<SnippetStore::Snippet>& incoming,
                                                    const QList<SnippetStore::Snippet>& existing,
                                                    const QDateTime& now);
    struct ModeMerge {
        QList<CustomFormatMode> modes;
        int added = 0;
        int updated = 0;
        int skipped = 0;
    };
    // By id (the incoming version replaces), then by exact name (skipped).
    [[nodiscard]] static ModeMerge mergeModes(const QList<CustomFormatMode>& incoming,
                                              const QList<CustomFormatMode>& existing);
    [[nodiscard]] static CustomFormatMode sanitized(const CustomFormatMode& mode);
};

} // namespace veskaro
