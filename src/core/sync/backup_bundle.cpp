// SPDX-License-Identifier: MIT
#include "core/sync/backup_bundle.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>

#include "core/dictionary/stored_json_file.h"
#include "core/formatting/custom_format_mode_store.h"
#include "core/kit/dates.h"
#include "core/kit/files.h"
#include "core/kit/json.h"
#include "core/sync/synced_store_payload.h"

namespace veskaro {

namespace {

// Turns the three stores into one JSON bundle and merges such a bundle back. An export loads every
// store with its errors reported, then encodes the result in memory and writes it atomically. An
// import decodes the file, loads the current snippets and modes, and then saves in a fixed order:
// dictionary, snippets, modes. The report and the list of saved names grow along the way, so a
// failure at a later store can say what is already on disk. The list merges work on copies and
// touch no store.
const QString kDictionaryName = QStringLiteral("辞書");
const QString kSnippetsName = QStringLiteral("定型文");
const QString kModesName = QStringLiteral("カスタムモード");

using BundleKind = BackupBundle::BundleError::Kind;

BackupBundle::BundleError bundleError(BundleKind kind)
{
    return BackupBundle::BundleError{kind, 0};
}

BackupBundle::StoreError loadFailure(const QString& store, StoredJSONFile::LoadError error)
{
    return {store, StoredJSONFile::description(error), StoredJSONFile::logDescription(error)};
}

// The modes file read strictly: missing is empty, anything else that cannot
// be read or decoded is an error (the store's all() would read it as empty).
Expected<QList<CustomFormatMode>, StoredJSONFile::LoadError> loadModes(const CustomFormatModeStore& store)
{
    auto loaded = StoredJSONFile::load<QList<CustomFormatMode>>(store.filePath(), &CustomFormatModeStore::decode);
    if (!loaded)
        return unexpected(loaded.error());
    return loaded.value().value_or(QList<CustomFormatMode>());
}

} // namespace

QString BackupBundle::BundleError::description() const
{
    switch (kind) {
    case Kind::UnsupportedVersion:
        return QStringLiteral("新しい形式のバックアップです（バージョン ") + QString::number(version) +
               QStringLiteral("）。アプリを最新版に更新してください");
    case Kind::Unreadable: return QStringLiteral("ファイルを読み込めませんでした");
    case Kind::UnrecognizedFormat:
        return QStringLiteral("対応していない形式です（VeskaroのバックアップJSONを選んでください）");
    case Kind::TooLarge: return QStringLiteral("ファイルが大きすぎます（バックアップは最大 5MB まで）");
    case Kind::TooManyEntries:
        return QStringLiteral("項目が多すぎます（定型文・カスタムモードは各 10,000 件まで）");
    }
    // The switch has no default, so a compiler can warn when a new Kind is left without a message.
    return {};
}

QString BackupBundle::ExportError::description() const
{
    // writeError has to be tested first: exportCurrent fills cause for a failed write too, and the
    // load message below would then be wrong.
    if (writeError)
        return QStringLiteral("ファイルに書き込めませんでした（") + files::writeFailureReason(*writeError) +
               QStringLiteral("）");
    return cause.store + QStringLiteral("を読み込めなかったため、バックアップを書き出しませんでした（") +
           cause.description + QStringLiteral("）");
}

QString BackupBundle::ImportFailure::description() const
{
    if (bundleError)
        return bundleError->description();
    if (!storeError)
        return {};
    // An empty list means that nothing was saved before the failure. If the snippets fail after
    // the dictionary, the list holds 辞書 and the message says that 辞書 was read in but 定型文 could not
    // be saved.
    if (savedStores.isEmpty())
        return storeError->store + QStringLiteral("：") + storeError->description;
    return savedStores.join(QStringLiteral("・")) + QStringLiteral("は読み込みましたが、") + storeError->store +
           QStringLiteral("は保存できませんでした（") + storeError->description + QStringLiteral("）");
}

QString BackupBundle::ImportFailure::logDescription() const
{
    // The log gets the position of the kind in its enum, for example 3 for TooLarge, so reordering
    // Kind changes what logged numbers mean.
    if (bundleError)
        return QStringLiteral("backup bundle: error %1").arg(int(bundleError->kind));
    if (!storeError)
        return {};
    return QStringLiteral("backup import stopped after %1 saved store(s): %2")
        .arg(savedStores.size())
        .arg(storeError->logDescription);
}

QByteArray BackupBundle::encode(const UserDictionary::File& dictionary, const QList<SnippetStore::Snippet>& snippets,
                                const QList<CustomFormatMode>& customModes)
{
    json::Value payload = json::object();
    payload.add(QStringLiteral("version"), kCurrentVersion);
    payload.add(QStringLiteral("dictionary"), SyncedStorePayload::value(dictionary));
    payload.add(QStringLiteral("snippets"), SyncedStorePayload::value(snippets));
    payload.add(QStringLiteral("customModes"), SyncedStorePayload::value(customModes));
    return json::write(payload, json::WriteOptions{.pretty = true, .sortKeys = true, .escapeSlash = false});
}

Expected<void, BackupBundle::ExportError> BackupBundle::exportCurrent(const QString& path, const Stores& stores)
{
    auto dictionary = stores.dictionary.loadChecked();
    if (!dictionary)
        return unexpected(ExportError{loadFailure(kDictionaryName, dictionary.error()), std::nullopt});
    stores.snippets.ensureFileExists();
    auto snippets = stores.snippets.loadChecked();
    if (!snippets)
        return unexpected(ExportError{loadFailure(kSnippetsName, snippets.error()), std::nullopt});
    auto modes = loadModes(stores.modes);
    if (!modes)
        return unexpected(ExportError{loadFailure(kModesName, modes.error()), std::nullopt});

    // Reached only after all three loads succeeded, so a store that cannot be read leaves an
    // earlier backup at this path as it was.
    auto written = files::writeAtomically(path, encode(*dictionary, *snippets, *modes));
    if (!written)
        return unexpected(ExportError{StoreError{QStringLiteral("バックアップファイル"),
                                                 QStringLiteral("ファイルに書き込めませんでした"),
                                                 written.error().detail},
                                      written.error()});
    return {};
}

// The zone decides which day is named: 20:00 UTC on 1 May gives 0502 at the end in a zone nine
// hours ahead, and 0501 in UTC.
QString BackupBundle::defaultFileName(const QDateTime& date, const QTimeZone& zone)
{
    return QStringLiteral("veskaro-backup-") + dates::formatFixed(date, QStringLiteral("yyyyMMdd"), zone) +
           QStringLiteral(".json");
}

Expected<BackupBundle::Payload, BackupBundle::BundleError> BackupBundle::decode(const QByteArray& bytes)
{
    // The size is tested before parsing, so an oversized input costs no parse. Exactly
    // kMaxFileBytes still passes.
    if (bytes.size() > kMaxFileBytes)
        return unexpected(bundleError(BundleKind::TooLarge));
    auto parsed = json::parse(bytes);
    if (!parsed || !parsed->isObject())
        return unexpected(bundleError(BundleKind::UnrecognizedFormat));
    json::ObjectReader reader(parsed->toObject());
    const qint64 version = reader.integer(QStringLiteral("version"));
    const QJsonObject dictionary = reader.object(QStringLiteral("dictionary"));
    const QJsonArray snippets = reader.array(QStringLiteral("snippets"));
    const QJsonArray modes = reader.array(QStringLiteral("customModes"));
    // Asked once after all four reads, so the values above must not be used before this check.
    if (!reader.ok())
        return unexpected(bundleError(BundleKind::UnrecognizedFormat));

    // The decoders take bytes, not JSON values, so each part is serialised again and then goes
    // through its own decoder.
    auto decodedDictionary = UserDictionary::decode(QJsonDocument(dictionary).toJson(QJsonDocument::Compact));
    auto decodedSnippets = SyncedStorePayload::decodeSnippets(QJsonDocument(snippets).toJson(QJsonDocument::Compact));
    auto decodedModes = SyncedStorePayload::decodeModes(QJsonDocument(modes).toJson(QJsonDocument::Compact));
    if (!decodedDictionary || !decodedSnippets || !decodedModes)
        return unexpected(bundleError(BundleKind::UnrecognizedFormat));
    // Compared only after the parts have decoded: a version 2 bundle is reported as
    // UnsupportedVersion when its parts still have a form known here, and as UnrecognizedFormat
    // otherwise. Lower versions pass.
    if (version > kCurrentVersion)
        return unexpected(BundleError{BundleKind::UnsupportedVersion, version});
    // Counts snippets and modes separately: 10,000 of each pass, 10,001 of either fail. Dictionary
    // entries are not counted here, as their limits belong to the dictionary's merge.
    if (decodedSnippets->size() > kMaxEntries || decodedModes->size() > kMaxEntries)
        return unexpected(bundleError(BundleKind::TooManyEntries));
    return Payload{version, std::move(*decodedDictionary), std::move(*decodedSnippets), std::move(*decodedModes)};
}

Expected<BackupBundle::MergeReport, BackupBundle::ImportFailure>
BackupBundle::importBundle(const QString& path, const Stores& stores, const QDateTime& now)
{
    const auto fail = [](BundleKind kind) { return unexpected(ImportFailure{bundleError(kind), {}, {}, {}}); };
    const QFileInfo info(path);
    // Keeps a huge file from being read into memory. decode tests the size again on the bytes
    // really read, which covers a file that grew in between. A missing file passes here and is
    // left to readAll to report.
    if (info.exists() && info.size() > kMaxFileBytes)
        return fail(BundleKind::TooLarge);
    auto bytes = files::readAll(path);
    if (!bytes)
        return fail(BundleKind::Unreadable);
    auto payload = decode(*bytes);
    if (!payload)
        return unexpected(ImportFailure{payload.error(), {}, {}, {}});

    // Stores whose files cannot be read would refuse their save after the
    // dictionary was already written: stop before anything changes instead.
    stores.snippets.ensureFileExists();
    auto currentSnippets = stores.snippets.loadChecked();
    if (!currentSnippets && currentSnippets.error() == StoredJSONFile::LoadError::Unreadable)
        return unexpected(ImportFailure{{}, loadFailure(kSnippetsName, currentSnippets.error()), {}, {}});
    auto currentModes = loadModes(stores.modes);
    if (!currentModes && currentModes.error() == StoredJSONFile::LoadError::Unreadable)
        return unexpected(ImportFailure{{}, loadFailure(kModesName, currentModes.error()), {}, {}});

    MergeReport report;
    // This is the first write of bundle content. The failures before it, and its own, are returned
    // without a partial report; any failure after it must carry partial and saved, as the
    // dictionary is then already merged.
    auto dictionary = stores.dictionary.merge(payload->dictionary, now);
    if (!dictionary)
        return unexpected(ImportFailure{
            {}, StoreError{kDictionaryName, dictionary.error().description(), dictionary.error().logDescription()},
            {}, {}});
    report.dictionary = *dictionary;
    QStringList saved{kDictionaryName};

    // An undecodable stored file counts as empty; its save keeps the old bytes aside.
    const auto snippetMerge =
        mergeSnippets(payload->snippets, currentSnippets.valueOr(QList<SnippetStore::Snippet>()), now);
    report.addedSnippets = snippetMerge.added;
    report.skippedSnippets = snippetMerge.skipped;
    // With nothing new the snippets file is not rewritten, and its name stays out of the saved
    // list.
    if (snippetMerge.added > 0) {
        auto written = stores.snippets.save(SnippetStore::File{snippetMerge.snippets});
        if (!written) {
            // The counts were entered before the save, so those that never reached the disk are
            // taken back. With 3 added and 2 skipped, the partial report says 0 added and 2
            // skipped.
            MergeReport partial = report;
            partial.addedSnippets = 0;
            return unexpected(ImportFailure{
                {}, StoreError{kSnippetsName, written.error().description(), written.error().logDescription()},
                partial, saved});
        }
        saved.append(kSnippetsName);
    }

    const auto modeMerge = mergeModes(payload->customModes, currentModes.valueOr(QList<CustomFormatMode>()));
    report.addedModes = modeMerge.added;
    report.updatedModes = modeMerge.updated;
    report.skippedModes = modeMerge.skipped;
    // replaceAll gets the whole merged list, which begins with the existing modes, so none of them
    // is dropped.
    if (modeMerge.added > 0 || modeMerge.updated > 0) {
        auto written = stores.modes.replaceAll(modeMerge.modes);
        if (!written) {
            // Only the mode counts are reset; the dictionary and snippet figures stay, as those
            // saves are done.
            MergeReport partial = report;
            partial.addedModes = partial.updatedModes = 0;
            return unexpected(ImportFailure{
                {}, StoreError{kModesName, written.error().description(), written.error().logSafeDescription()},
                partial, saved});
        }
    }
    return report;
}

// Looks triggers up in a set that also takes in each snippet as it is appended, so duplicates
// within the incoming list are caught too. With a stored and a, b, b incoming, one is added and
// two are skipped; the first b wins.
BackupBundle::SnippetMerge BackupBundle::mergeSnippets(const QList<SnippetStore::Snippet>& incoming,
                                                       const QList<SnippetStore::Snippet>& existing,
                                                       const QDateTime& now)
{
    SnippetMerge merge{existing, 0, 0};
    QSet<QString> known;
    for (const auto& snippet : existing)
        known.insert(SnippetStore::normalize(snippet.trigger));
    for (const auto& snippet : incoming) {
        const QString key = SnippetStore::normalize(snippet.trigger);
        // A trigger that normalises to nothing is dropped and counted neither as added nor as
        // skipped.
        if (key.isEmpty())
            continue;
        if (known.contains(key)) {
            ++merge.skipped;
            continue;
        }
        known.insert(key);
        SnippetStore::Snippet added = snippet;
        // Adopted snippets carry the time of the merge, not the one from the incoming list.
        added.updatedAt = now;
        merge.snippets.append(std::move(added));
        ++merge.added;
    }
    return merge;
}

// Rebuilds the mode from its single fields through make. A field added to CustomFormatMode has to
// be passed on here as well, or the incoming value is lost.
CustomFormatMode BackupBundle::sanitized(const CustomFormatMode& mode)
{
    return CustomFormatMode::make(mode.id, mode.name, mode.iconEmoji, mode.promptInstructions,
                                  mode.allowsRestructuring, mode.introducesBlankLineParagraphs);
}

// Searches the growing result, so earlier incoming modes count for later ones. With id 1 named A
// stored, and 1 named B, 2 named B and 3 named C incoming, the first updates, the second is
// skipped because B is now taken, and the third is added.
BackupBundle::ModeMerge BackupBundle::mergeModes(const QList<CustomFormatMode>& incoming,
                                                 const QList<CustomFormatMode>& existing)
{
    ModeMerge merge{existing, 0, 0, 0};
    for (const auto& mode : incoming) {
        const CustomFormatMode s = sanitized(mode);
        const auto sameID = std::find_if(merge.modes.begin(), merge.modes.end(),
                                         [&](const CustomFormatMode& m) { return m.id == s.id; });
        if (sameID != merge.modes.end()) {
            // Equal modes count as skipped, so an import that brings nothing else leaves both
            // other counts at 0 and importBundle does not save the modes.
            if (*sameID == s) {
                ++merge.skipped;
            } else {
                *sameID = s;
                ++merge.updated;
            }
            continue;
        }
        const bool sameName = std::any_of(merge.modes.begin(), merge.modes.end(),
                                          [&](const CustomFormatMode& m) { return m.name == s.name; });
        if (sameName) {
            ++merge.skipped;
            continue;
        }
        merge.modes.append(s);
        ++merge.added;
    }
    return merge;
}

} // namespace veskaro
