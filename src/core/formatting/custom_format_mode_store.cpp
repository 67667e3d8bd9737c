// SPDX-License-Identifier: MIT
#include "core/formatting/custom_format_mode_store.h"

#include <QFileInfo>

#include "core/dictionary/stored_json_file.h"
#include "core/dictionary/stored_json_leftovers.h"
#include "core/kit/clock.h"
#include "core/kit/files.h"
#include "core/kit/json.h"
#include "core/kit/user_content_notifications.h"
#include "core/shell/app_data_directory.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro {

namespace {

// Keeps the list of custom modes in one JSON file and holds no copy in memory: each read loads the
// file again. upsert() and remove() load the list, change it and write it back whole through
// save(), which is also the path of replaceAll(). save() first lets the file guard inspect the
// existing file, then writes, and finally announces the change. A failure at any step is logged
// and returned to the caller.
const QString kModes = QStringLiteral("modes");

// The keys must match those that decode() reads, since decode() rejects the whole file when a
// field cannot be read.
json::Value encodeMode(const CustomFormatMode& m)
{
    json::Value v = json::object();
    v.add(QStringLiteral("id"), m.id)
        .add(QStringLiteral("name"), m.name)
        .add(QStringLiteral("iconEmoji"), m.iconEmoji)
        .add(QStringLiteral("promptInstructions"), m.promptInstructions)
        .add(QStringLiteral("allowsRestructuring"), m.allowsRestructuring)
        .add(QStringLiteral("introducesBlankLineParagraphs"), m.introducesBlankLineParagraphs);
    return v;
}

} // namespace

QString CustomFormatModeStoreError::description() const
{
    switch (kind) {
    case Kind::UnreadableFile:
        return QStringLiteral("カスタムモードのファイルを読み込めないため、保存しませんでした");
    case Kind::MoveAsideFailed:
        return QStringLiteral("壊れたカスタムモードのファイルを退避できなかったため、保存しませんでした");
    case Kind::WriteFailed:
        return QStringLiteral("カスタムモードを保存できませんでした");
    }
    // Reached only if `kind` holds a value outside the enum; the switch has no default, so
    // compilers can warn about an unhandled new kind.
    return {};
}

// Adds the detail in full-width brackets when there is one. UnreadableFile errors carry none and
// give the plain description.
QString CustomFormatModeStoreError::logSafeDescription() const
{
    return detail.isEmpty() ? description() : description() + QStringLiteral("（") + detail + QStringLiteral("）");
}

CustomFormatModeStore::CustomFormatModeStore(QString filePath, const Clock& clock,
                                             UserContentNotifications& notifications)
    : m_filePath(std::move(filePath))
    , m_clock(clock)
    , m_notifications(notifications)
{
    // A save cut short by a crash leaves its temporary file beside the store
    // (and one of a kept-aside copy); one this old belongs to no save still
    // under way.
    constexpr qint64 kStaleTemporaryFileAge = 10; // seconds
    // The margin of 10 seconds spares a temporary file that another save may still be writing.
    StoredJSONFile::removeStaleTemporaryFiles(m_filePath, m_clock.now().addSecs(-kStaleTemporaryFileAge));
}

QString CustomFormatModeStore::defaultFilePath()
{
    return AppDataDirectory::filePath(QStringLiteral("custom-modes.json"));
}

// Sorted keys and a fixed layout make equal lists give equal bytes. The order of the modes is
// kept, as it is the order in which all() returns them.
QByteArray CustomFormatModeStore::encode(const QList<CustomFormatMode>& modes)
{
    json::Value::Array array;
    for (const CustomFormatMode& m : modes)
        array.push_back(encodeMode(m));
    json::Value root = json::object();
    root.add(kModes, json::Value(std::move(array)));
    return json::write(root, json::WriteOptions{.pretty = true, .sortKeys = true, .escapeSlash = true});
}

// Returns nothing for an undecodable file but an empty list for a valid one without modes. save()
// relies on the difference to decide whether the old file must be kept aside.
std::optional<QList<CustomFormatMode>> CustomFormatModeStore::decode(const QByteArray& bytes)
{
    const auto parsed = json::parse(bytes);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    json::ObjectReader root(parsed->toObject());
    const QJsonArray array = root.array(kModes);
    if (!root.ok())
        return std::nullopt;
    QList<CustomFormatMode> modes;
    for (const QJsonValue& item : array) {
        if (!item.isObject())
            return std::nullopt;
        json::ObjectReader r(item.toObject());
        CustomFormatMode m{
            .id = r.string(QStringLiteral("id")),
            .name = r.string(QStringLiteral("name")),
            .iconEmoji = r.string(QStringLiteral("iconEmoji")),
            .promptInstructions = r.string(QStringLiteral("promptInstructions")),
            .allowsRestructuring = r.boolean(QStringLiteral("allowsRestructuring")),
            .introducesBlankLineParagraphs = r.boolean(QStringLiteral("introducesBlankLineParagraphs")),
        };
        // One bad object makes the whole file undecodable, as the format has it.
        if (!r.ok())
            return std::nullopt;
        modes << m;
    }
    return modes;
}

QList<CustomFormatMode> CustomFormatModeStore::all() const
{
    // Missing, unreadable and undecodable files all read as an empty list;
    // only a save tells them apart.
    auto modes = StoredJSONFile::load<QList<CustomFormatMode>>(m_filePath, &CustomFormatModeStore::decode);
    // Two layers are tested: the outer one fails when loading failed, the inner one is empty when
    // there was nothing to decode or decoding failed.
    if (!modes || !modes.value())
        return {};
    return std::move(**modes);
}

std::optional<CustomFormatMode> CustomFormatModeStore::find(const QString& id) const
{
    for (const CustomFormatMode& m : all()) {
        if (m.id == id)
            return m;
    }
    return std::nullopt;
}

// Replaces the first mode with the same id in its place, or appends the mode when the id is new.
// The values are stored as passed, so a caller that wants them cleaned uses
// CustomFormatMode::make() first. The returned list is the one written; on failure only the error
// comes back.
Expected<QList<CustomFormatMode>, CustomFormatModeStoreError> CustomFormatModeStore::upsert(const CustomFormatMode& mode)
{
    QList<CustomFormatMode> modes = all();
    bool replaced = false;
    for (CustomFormatMode& m : modes) {
        if (m.id == mode.id) {
            m = mode;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        modes << mode;
    auto saved = save(modes);
    if (!saved)
        return unexpected(saved.error());
    return modes;
}

// Removes every mode with this id, unlike find() and upsert(), which stop at the first. An unknown
// id is no error: the unchanged list is still written and announced.
Expected<QList<CustomFormatMode>, CustomFormatModeStoreError> CustomFormatModeStore::remove(const QString& id)
{
    QList<CustomFormatMode> modes = all();
    modes.removeIf([&](const CustomFormatMode& m) { return m.id == id; });
    auto saved = save(modes);
    if (!saved)
        return unexpected(saved.error());
    return modes;
}

// Stores the list as given, without looking for duplicate ids.
Expected<void, CustomFormatModeStoreError> CustomFormatModeStore::replaceAll(const QList<CustomFormatMode>& modes)
{
    return save(modes);
}

Expected<void, CustomFormatModeStoreError> CustomFormatModeStore::save(const QList<CustomFormatMode>& modes)
{
    // Every failure leaves through this helper, so that each is logged exactly once.
    auto fail = [](CustomFormatModeStoreError error) -> Expected<void, CustomFormatModeStoreError> {
        DiagnosticLog::write(error.logSafeDescription());
        return unexpected(std::move(error));
    };
    // The test uses the same decode() as all(), so a file that all() shows as empty because it
    // cannot be decoded is also the one kept aside here. This must come before the write, which
    // replaces the old content.
    const auto prepared = StoredJSONFile::prepareForWrite(
        m_filePath, [](const QByteArray& bytes) { return decode(bytes).has_value(); }, m_clock.now());
    if (!prepared) {
        if (prepared.error().kind == StoredJSONFile::PrepareError::Kind::Unreadable)
            return fail({CustomFormatModeStoreError::Kind::UnreadableFile, {}});
        return fail({CustomFormatModeStoreError::Kind::MoveAsideFailed, prepared.error().fileError.detail});
    }
    // Logged before the write, so the name of the copy is on record even if the write then fails.
    if (const auto& aside = prepared->keptAside()) {
        DiagnosticLog::write(QStringLiteral("カスタムモード: 読み込めないファイルを ") + QFileInfo(*aside).fileName() +
                             QStringLiteral(" に退避しました"));
    }
    // The folder may not exist yet on a first save, and the write needs it.
    AppDataDirectory::ensure(QFileInfo(m_filePath).absolutePath());
    const auto written = prepared->write(encode(modes));
    if (!written)
        return fail({CustomFormatModeStoreError::Kind::WriteFailed, written.error().detail});
    // Only the standard file is announced; a store opened on another path saves silently. This
    // stays after the write, so listeners that reload find the new content.
    if (m_filePath == defaultFilePath())
        m_notifications.postDidChange(UserContentNotifications::Store::CustomModes);
    return {};
}

} // namespace veskaro
