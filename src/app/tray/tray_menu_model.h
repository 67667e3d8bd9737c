// SPDX-License-Identifier: MIT
// The tray menu as data: every row with its text, whether it is shown and
// enabled, its check mark, key equivalent and submenu, computed from a
// snapshot of the controller taken when the menu is (re)built. The menu
// widget draws these rows and sends the chosen row's command back; it keeps
// nothing of its own.
#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "app/controller/app_controller.h"
#include "core/formatting/custom_format_mode.h"
#include "core/formatting/privacy_status.h"

namespace veskaro {

// What the menu reads of the controller at the moment it is built.
struct TrayMenuState {
    std::optional<QString> version; // the program's version; none when unknown
    AppController::Status status = AppController::Status::preparing(StatusPresenter::kPreparingText);
    bool isStartingRecording = false; // not published: read at each rebuild
    QString hotkeyLabel;
    // The copy-latest key's label, only while that key is registered.
    std::optional<QString> copyLatestKeyLabel;
    bool hasLastInserted = false;
    UndoAvailability undoAvailability = UndoAvailability::None;
    QString statusLine;
    std::optional<QString> recentLine;
    std::optional<QString> statsTeaser;
    PrivacyStatus privacy = PrivacyStatus::onDevice();
    bool fullyOnDevice = false;
    QString selectedModeID;
    QList<CustomFormatMode> customModes;
    // The update check: the newer version known, whether a check can start,
    // and the line that tells the result of the user's own check.
    std::optional<QString> availableUpdateVersion;
    bool canCheckForUpdates = false;
    bool updatesConfigured = false; // this build was given an address to ask for the newest version
    std::optional<QString> updateCheckLine;

    // Everything the controller publishes today; the caller fills in what it
    // learns elsewhere (the starting flag, the update check).
    [[nodiscard]] static TrayMenuState of(const AppController& controller, std::optional<QString> version);
};

enum class TrayCommand {
    None, // a text line
    OpenDictionaryEditor,
    OpenHistory,
    CopyLatest,
    ToggleRecording,
    OpenCorrectionLearner,
    UndoLastInsertion,
    SetPrivacyMode, // the toggle's new state is the row's opposite of `checked`
    SelectMode,     // argument: the mode's selection id
    EditCustomModes,
    ImportDictionary,
    ExportDictionaryCSV,
    ExportDictionaryCSVTemplate,
    OpenSnippetEditor,
    ImportSnippets,
    ExportSnippetsCSV,
    ExportSnippetCSVTemplate,
    ExportBackup,
    ImportBackup,
    OpenEmojiPalette,
    TranscribeFile,
    OpenStats,
    OpenTypingSpeed,
    OpenFirstRunSetup,
    OpenHelp,
    SendFeedback,
    OpenUpdateGuide,
    CheckForUpdates,
    OpenSettings,
    Quit,
};

struct TrayMenuRow {
    enum class Kind { Text, Action, Toggle, Choice, Separator, Submenu };
    Kind kind = Kind::Text;
    QString text;
    TrayCommand command = TrayCommand::None;
    QString argument; // the mode id of a choice
    bool enabled = true;
    bool checked = false;
    // A global key that does the same anywhere, shown in the menu's shortcut
    // column ("Ctrl+Shift+Space"); empty for none.
    QString shortcut;
    // A key that does the same while one of the program's windows is active
    // ("Ctrl+D"); never shown in the menu, which works from any application.
    QString windowShortcut;
    QList<TrayMenuRow> children;
};

// Written out: a defaulted comparison cannot see through the list of its own type.
[[nodiscard]] bool operator==(const TrayMenuRow& a, const TrayMenuRow& b);

namespace TrayMenuModel {

// The rows, top to bottom; rows that are not shown now are left out.
[[nodiscard]] QList<TrayMenuRow> rows(const TrayMenuState& state);
// "Veskaro v" and the version, "?" when it is unknown or empty.
[[nodiscard]] QString versionLine(const std::optional<QString>& version);
// The mode submenu's title: "整形モード: " with the mode's icon and name, or
// "整形モード" when the selection names no mode.
[[nodiscard]] QString selectedModeLabel(const QString& selectedModeID, const QList<CustomFormatMode>& customModes);

} // namespace TrayMenuModel
} // namespace veskaro
