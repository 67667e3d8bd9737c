// SPDX-License-Identifier: MIT
#include "app/editors/custom_mode_editor_model.h"

#include <QPointer>
#include <QSet>

#include "app/controller/app_controller.h"
#include "core/formatting/custom_format_mode_store.h"
#include "core/kit/text.h"

namespace veskaro {

namespace {

// Keeps a working copy of the custom modes beside the list last known to be stored, and reconciles
// the two. Edits go through setModes() or duplicate() to the autosave, which calls write() to
// clean the copy and hand it over. Changes made elsewhere arrive in storeChangedElsewhere(), which
// reloads when nothing is unsaved and otherwise merges three ways, with m_base as the common
// ancestor. An origin mark keeps the model from reacting to its own saves.
const QString kDefaultIcon = QStringLiteral("⭐️");

// The stored form of one row; none for a blank name.
std::optional<CustomFormatMode> cleanedMode(const CustomFormatMode& mode)
{
    const QString name = text::trimmedWhitespaceAndNewlines(mode.name);
    if (name.isEmpty())
        return std::nullopt;
    return CustomFormatMode::make(mode.id, name, CustomFormatMode::normalizeEmoji(mode.iconEmoji),
                                  mode.promptInstructions, mode.allowsRestructuring,
                                  mode.introducesBlankLineParagraphs);
}

// The pointer leads into `modes`, so it is good only while that list lives unchanged.
const CustomFormatMode* findById(const QList<CustomFormatMode>& modes, const QString& id)
{
    for (const CustomFormatMode& mode : modes)
        if (mode.id == id)
            return &mode;
    return nullptr;
}

} // namespace

CustomModesAccess CustomModesAccess::of(AppController& controller)
{
    QPointer<AppController> weak(&controller);
    // Read from the file each time, so that the editor's guard compares the
    // file with what the window shows, and the menus follow a hand edit too.
    return {[weak] {
                if (!weak)
                    return QList<CustomFormatMode>();
                weak->settings().reloadCustomModes();
                return weak->settings().customModes();
            },
            [weak](const QList<CustomFormatMode>& modes) -> std::optional<QString> {
                if (!weak)
                    return std::nullopt;
                if (auto failure = weak->settings().replaceCustomModes(modes))
                    return failure->description();
                return std::nullopt;
            },
            controller.userContent(), controller.settings().customModesFilePath()};
}

// The member order matters: `access` has been moved from by the time m_file is built, so the path
// must come from m_access, which has to be declared before it.
CustomModeEditorModel::CustomModeEditorModel(Clock& clock, CustomModesAccess access, QObject* parent)
    : QObject(parent), m_clock(clock), m_access(std::move(access)),
      m_file(m_access.filePath, [](const QByteArray& b) { return CustomFormatModeStore::decode(b).has_value(); },
             QStringLiteral("カスタムモード"), QStringLiteral("カスタムモード")),
      m_autosave(clock, [this] { return write(); }), m_origin(UserContentNotifications::newOrigin())
{
    m_autosave.observeUserContent(m_access.notifications, UserContentNotifications::Store::CustomModes,
                                  [this](UserContentNotifications::Origin origin) { storeChangedElsewhere(origin); });
}

void CustomModeEditorModel::load()
{
    // Stamped before the read: if the file changes in between, the older stamp lets that change be
    // noticed later instead of passing for one already read.
    const files::FileStamp before = m_file.stampNow();
    m_modes = m_access.current ? m_access.current() : QList<CustomFormatMode>();
    m_file.noteRead(before, std::nullopt);
    m_base = m_modes;
    m_loaded = true;
    m_autosave.noteLoaded();
    Q_EMIT modesReplaced();
}

void CustomModeEditorModel::followChangeBehind()
{
    // Before the first load() there is no list on show to bring up to date.
    if (m_loaded && m_file.changedWithNothingPending(m_autosave))
        load();
}

void CustomModeEditorModel::flush()
{
    m_autosave.flush();
}

bool CustomModeEditorModel::saveNow()
{
    return m_autosave.saveNow();
}

QList<CustomFormatMode> CustomModeEditorModel::cleaned(const QList<CustomFormatMode>& modes)
{
    QList<CustomFormatMode> out;
    for (const CustomFormatMode& mode : modes)
        if (auto clean = cleanedMode(mode))
            out.append(*clean);
    return out;
}

std::optional<QString> CustomModeEditorModel::write()
{
    // Only this copy is cleaned. m_modes keeps what was typed, so a row still without a name stays
    // in the window while the stored list leaves it out.
    const QList<CustomFormatMode> list = cleaned(m_modes);
    auto written = m_file.writeKeeping(m_clock.now(), [&]() -> std::optional<QString> {
        if (!m_access.replace)
            return std::nullopt;
        // Must live through the replace call, so that the change it announces carries m_origin and
        // storeChangedElsewhere() ignores it.
        const UserContentNotifications::OriginScope scope(m_origin);
        return m_access.replace(list);
    });
    if (!written)
        return written.error();
    // Reached only after a successful write. After a failure m_base still describes the older
    // stored list, and the returned error keeps the autosave dirty.
    m_file.noteWritten(*written);
    m_base = list;
    Q_EMIT fileNoteChanged();
    return std::nullopt;
}

// Modes the user has not touched since the controller last held them follow
// the controller's list (changed or gone); the user's own edits, additions
// and deletions stay; modes that appeared elsewhere are appended.
void CustomModeEditorModel::storeChangedElsewhere(UserContentNotifications::Origin origin)
{
    if (origin == m_origin || !m_loaded || !m_access.current)
        return;
    if (!m_autosave.isDirty()) {
        load();
        return;
    }
    const files::FileStamp before = m_file.stampNow();
    const QList<CustomFormatMode> theirs = m_access.current();
    m_file.noteRead(before, std::nullopt);
    QList<CustomFormatMode> merged;
    QSet<QString> present;
    // With base A, B, an edited A here, and A, C elsewhere, the result is the edited A, no B, and
    // C at the end.
    for (const CustomFormatMode& mode : m_modes) {
        const CustomFormatMode* base = findById(m_base, mode.id);
        // The row is cleaned before comparing because m_base holds stored forms; stray spaces
        // around a name are thus no edit. A blanked name cleans to nothing, equals no base, and so
        // counts as the user's edit and stays.
        if (base && cleanedMode(mode) == *base) {
            const CustomFormatMode* changed = findById(theirs, mode.id);
            if (!changed)
                continue; // removed elsewhere
            merged.append(*changed);
        } else {
            merged.append(mode);
        }
        present.insert(mode.id);
    }
    // A mode in the base but missing from the merged list was deleted here or elsewhere, so it
    // must not come back as new.
    QSet<QString> baseIds;
    for (const CustomFormatMode& mode : m_base)
        baseIds.insert(mode.id);
    for (const CustomFormatMode& mode : theirs)
        if (!baseIds.contains(mode.id) && !present.contains(mode.id)) {
            merged.append(mode);
            present.insert(mode.id);
        }
    m_modes = std::move(merged);
    // The next merge must compare with what the controller holds now, not with the merged list,
    // which is still unsaved.
    m_base = theirs;
    Q_EMIT modesReplaced();
    m_autosave.scheduleSave();
}

void CustomModeEditorModel::setModes(QList<CustomFormatMode> modes)
{
    if (modes == m_modes)
        return;
    // Only the count is compared, so a change within a row does not make the window rebuild its
    // rows.
    const bool shape = modes.size() != m_modes.size();
    m_modes = std::move(modes);
    if (shape)
        Q_EMIT modesReplaced();
    m_autosave.scheduleSave();
}

void CustomModeEditorModel::updateMode(qsizetype index, const CustomFormatMode& mode)
{
    if (index < 0 || index >= m_modes.size())
        return;
    // Edits a copy, because setModes() compares with m_modes: changed in place, the two would be
    // equal and no save would be scheduled.
    QList<CustomFormatMode> modes = m_modes;
    modes[index] = mode;
    setModes(std::move(modes));
}

void CustomModeEditorModel::addMode()
{
    QList<CustomFormatMode> modes = m_modes;
    // The name starts blank, so the new row is left out of the stored list until the user names
    // it.
    modes.append(CustomFormatMode{text::newUuid(), QString(), kDefaultIcon, QString(), false, false});
    setModes(std::move(modes));
}

void CustomModeEditorModel::duplicate(const CustomFormatMode& mode)
{
    CustomFormatMode copy = mode;
    // Lookups and merges go by id, so the copy needs its own.
    copy.id = text::newUuid();
    // A blank name stays blank; the suffix alone would pass as a real name and get the copy
    // stored.
    if (!copy.name.isEmpty())
        copy.name += QStringLiteral("のコピー");
    QList<CustomFormatMode> modes = m_modes;
    // The copy goes right after its source, or to the end when the source is no longer in the
    // list.
    const auto first = std::find_if(modes.begin(), modes.end(), [&](const CustomFormatMode& m) { return m.id == mode.id; });
    if (first == modes.end())
        modes.append(copy);
    else
        modes.insert(first + 1, copy);
    // Inserting in the middle changes the shape even when the count grows by one.
    m_modes = std::move(modes);
    Q_EMIT modesReplaced();
    m_autosave.scheduleSave();
}

void CustomModeEditorModel::remove(const CustomFormatMode& mode)
{
    QList<CustomFormatMode> modes = m_modes;
    // An unknown id leaves the list equal, and setModes() then schedules nothing.
    modes.removeIf([&](const CustomFormatMode& m) { return m.id == mode.id; });
    setModes(std::move(modes));
}

} // namespace veskaro
