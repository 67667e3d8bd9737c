// SPDX-License-Identifier: MIT
// The feedback mail to the maker's support address: subject, a body that
// opens with prompts for the user and ends with an environment section
// (versions, permissions, microphone, keys, engine and formatter settings,
// privacy mode), the mail link, the web-mail compose link and the same mail
// as plain text for the clipboard. Pure text: no system service, no I/O.
//
// Never in the mail: what was said, typed text, recordings, paths, API keys.
#pragma once

#include <optional>

#include <QString>

#include "core/formatting/formatter_engine_kind.h"
#include "core/recognition/common/engine_kind.h"
#include "core/sync/feedback_platform_kind.h"

namespace veskaro::FeedbackReport {

struct PlatformDetails {
    bool accessibilityGranted = false;
    QString pushToTalkSummary;
    QString toggleHotkeySummary;
    [[nodiscard]] PlatformKind kind() const { return PlatformKind::Linux; }
    bool operator==(const PlatformDetails&) const = default;
};

struct Environment {
    QString supportEmail;
    PlatformDetails platform;
    QString appVersion;
    QString buildDetail;     // empty: no build line
    QString osVersion;
    QString model;
    QString microphonePermission; // one of the MicrophonePermissionSummary texts
    QString microphoneName;       // empty: the system default is used
    QString engineSummary;
    QString formatterSummary;
    QString localModelSummary = {}; // empty: no line about the on-device model
    bool privacyModeEnabled = false;
    std::optional<QString> diagnosticsExcerpt;
    bool operator==(const Environment&) const = default;
};

namespace MicrophonePermissionSummary {
inline const QString granted = QStringLiteral("許可済み");
inline const QString notDetermined = QStringLiteral("未許可（まだ聞かれていない）");
inline const QString denied = QStringLiteral("未許可（断られた）");
} // namespace MicrophonePermissionSummary

// The web-mail service of the compose link.
inline constexpr QLatin1StringView kWebMailHost{"mail.google.com"};

[[nodiscard]] QString subject(const QString& appVersion, PlatformKind platform);
[[nodiscard]] QString subject(const Environment& environment);
[[nodiscard]] QString body(const Environment& environment);
// Link texts: letters, marks and digits of every script stay as they are
// (QUrl's encoding would escape them), so the mail program shows Japanese.
// nullopt when the text is not a valid link.
[[nodiscard]] std::optional<QString> mailtoURL(const QString& to, const QString& subject, const QString& body);
[[nodiscard]] std::optional<QString> mailtoURL(const Environment& environment);
[[nodiscard]] std::optional<QString> webMailComposeURL(const QString& to, const QString& subject, const QString& body);
[[nodiscard]] std::optional<QString> webMailComposeURL(const Environment& environment);
[[nodiscard]] QString clipboardText(const Environment& environment);

// Percent-encodes every UTF-8 byte of a character outside Unicode's letters,
// marks and digits and outside `alsoAllowed`, as "%" and two upper-case digits.
[[nodiscard]] QString percentEncoded(const QString& text, QStringView alsoAllowed);

[[nodiscard]] QString includedSummary(PlatformKind platform);
[[nodiscard]] QString excludedSummary();

[[nodiscard]] QString microphoneNameSummary(const QString& uid, const QString& name, bool missing);
// The recogniser in force and the one chosen, by their display names.
[[nodiscard]] QString engineSummary(const QString& effective, const QString& selected, bool keyMissing);
[[nodiscard]] QString formatterSummary(bool effectiveEnabled, bool selectedEnabled,
                                       FormatterEngineKind effectiveEngine, FormatterEngineKind selectedEngine,
                                       bool onDeviceUnavailable, bool claudeKeyMissing);
// Whether the model server on this computer can format, and which kind of
// server answered ("Ollama", "OpenAI 互換"; empty when none did).
[[nodiscard]] QString localModelSummary(bool available, const QString& serverKind);

// Texts a feedback flow may show.
namespace Notice {
inline const QString mailerFailedTitle = QStringLiteral("メールソフトを開けませんでした");
[[nodiscard]] QString mailerFailedMessage(const QString& supportEmail);
[[nodiscard]] QString attachDiagnosticsMessage();
inline const QString copiedTitle = QStringLiteral("コピーしました");
[[nodiscard]] QString copiedMessage(const QString& supportEmail, PlatformKind platform);
} // namespace Notice

} // namespace veskaro::FeedbackReport
