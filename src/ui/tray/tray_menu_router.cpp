// SPDX-License-Identifier: MIT
#include "ui/tray/tray_menu_router.h"

#include "app/controller/app_controller.h"
#include "ui/common/scene_registry.h"

namespace veskaro {

// Turns a command picked in the tray menu into a window opened through the scene registry, a call
// on the controller or its settings, or a signal for a receiver outside this class. Everything
// passes through run(), which keeps no state between calls. The controller is held by a QPointer
// and may be destroyed first, but the registry is a plain reference and must outlive the router.
TrayMenuRouter::TrayMenuRouter(AppController& controller, SceneRegistry& scenes, QObject* parent)
    : QObject(parent), m_controller(&controller), m_scenes(scenes)
{
}

void TrayMenuRouter::run(TrayCommand command, const QString& argument, bool checked)
{
    // Null once the controller has been destroyed. The check stands before the switch, so from
    // then on the commands that only emit a signal or open a window do nothing either.
    if (!m_controller)
        return;
    AppController& c = *m_controller;
    auto open = [this](const char* id) { m_scenes.open(QString::fromLatin1(id)); };
    switch (command) {
    case TrayCommand::None:
        break;
    case TrayCommand::OpenDictionaryEditor:
        open("dictionary-editor");
        break;
    // The copy runs before the window opens and its result is dropped, so the history opens either
    // way.
    case TrayCommand::OpenHistory:
        (void)c.copyLatestForHistoryOpenIfEnabled();
        open("history-viewer");
        break;
    case TrayCommand::CopyLatest:
        (void)c.copyLatestAndNotify();
        break;
    case TrayCommand::ToggleRecording:
        Q_EMIT toggleRequested();
        break;
    case TrayCommand::OpenCorrectionLearner:
        open("correction-learner");
        break;
    case TrayCommand::UndoLastInsertion:
        Q_EMIT undoRequested();
        break;
    // `checked` is the wanted state itself, not a request to flip the current one.
    case TrayCommand::SetPrivacyMode:
        c.settings().setFullyOnDevice(checked);
        break;
    // The mode's ID travels in `argument`; `checked` is not read.
    case TrayCommand::SelectMode:
        c.settings().setSelectedModeID(argument);
        break;
    case TrayCommand::EditCustomModes:
        open("custom-modes-editor");
        break;
    case TrayCommand::OpenSnippetEditor:
        open("snippet-editor");
        break;
    // Eight commands share one signal, which carries the command so that the receiver can tell
    // them apart.
    case TrayCommand::ImportDictionary:
    case TrayCommand::ExportDictionaryCSV:
    case TrayCommand::ExportDictionaryCSVTemplate:
    case TrayCommand::ImportSnippets:
    case TrayCommand::ExportSnippetsCSV:
    case TrayCommand::ExportSnippetCSVTemplate:
    case TrayCommand::ExportBackup:
    case TrayCommand::ImportBackup:
        Q_EMIT transferRequested(command);
        break;
    case TrayCommand::OpenEmojiPalette:
        Q_EMIT emojiPaletteRequested();
        break;
    case TrayCommand::TranscribeFile:
        // The window opens only for a chosen file; a cancelled chooser opens nothing.
        if (c.beginFileTranscription())
            open("file-transcriber");
        break;
    case TrayCommand::OpenStats:
        open("stats-viewer");
        break;
    case TrayCommand::OpenTypingSpeed:
        open("typing-speed");
        break;
    case TrayCommand::OpenFirstRunSetup:
        open("first-run-setup");
        break;
    case TrayCommand::OpenHelp:
        open("help");
        break;
    case TrayCommand::SendFeedback:
        Q_EMIT feedbackRequested();
        break;
    case TrayCommand::OpenUpdateGuide:
        Q_EMIT updateGuideRequested();
        break;
    case TrayCommand::CheckForUpdates:
        Q_EMIT updateCheckRequested();
        break;
    case TrayCommand::OpenSettings:
        open("settings");
        break;
    case TrayCommand::Quit:
        Q_EMIT quitRequested();
        break;
    }
}

} // namespace veskaro
