// SPDX-License-Identifier: MIT
// The user-defaults keys of the controller's settings.
#pragma once

#include <QString>

namespace veskaro::SettingsKeys {
inline const QString engineKind = QStringLiteral("engineKind");
inline const QString microphoneUID = QStringLiteral("microphoneUID");
inline const QString microphoneName = QStringLiteral("microphoneName");
inline const QString formatterEngine = QStringLiteral("formatterEngine");
inline const QString formatterEnabled = QStringLiteral("formatterEnabled");
inline const QString fullyOnDevice = QStringLiteral("fullyOnDevice");
inline const QString formatMode = QStringLiteral("formatMode");
inline const QString copyLatestHotkey = QStringLiteral("copyLatestHotkey");
inline const QString unverifiedPasteAppIds = QStringLiteral("unverifiedPasteBundleIDs");
inline const QString toggleHotkey = QStringLiteral("toggleHotkey");
inline const QString pushToTalkEnabled = QStringLiteral("pushToTalkEnabled");
inline const QString pushToTalkKey = QStringLiteral("pushToTalkKey");
inline const QString waveformPanelStyle = QStringLiteral("waveformPanelStyle");
inline const QString autoModeMigrated = QStringLiteral("autoModeMigratedToFormatMode");
inline const QString autoModeEnabled = QStringLiteral("autoModeEnabled");
inline const QString recognitionThreads = QStringLiteral("onDeviceSpeech.threads");
// Not in the settings window: the end-to-end tests cap decoding so that a
// generated model (random weights) ends its text.
inline const QString recognitionMaxTokens = QStringLiteral("onDeviceSpeech.maxTokens");
} // namespace veskaro::SettingsKeys
