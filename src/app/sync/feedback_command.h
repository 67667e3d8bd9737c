// SPDX-License-Identifier: MIT
// "ご意見・不具合を送る…": prepares a draft to the maker, filled with the
// environment report, in web mail, in the user's mail program or on the
// clipboard; the user sends it. The program itself never sends anything.
// Before the mail program is asked, the desktop must name one for "mailto"
// links (xdg-mime); otherwise the text goes to the clipboard instead, but
// never over clipboard content that cannot be given back (an image, files,
// styled text) without asking first.
#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

#include "core/insertion/clipboard_borrowing.h"
#include "core/sync/feedback_report.h"

namespace veskaro {

class AppController;
class Pasteboard;
class UrlLauncher;

class FeedbackCommand {
public:
    // The modal questions and alerts, shown by the window side.
    class Dialogs {
    public:
        virtual ~Dialogs() = default;
        // The index of the chosen button; the first is the default, Esc
        // chooses `escapeButton`; -1 when closed without a choice.
        virtual int ask(const QString& title, const QString& text, const QStringList& buttons, int escapeButton) = 0;
        virtual void alert(const QString& title, const QString& text) = 0;
    };

    using Environment = FeedbackReport::Environment;
    using WriteIntent = ClipboardBorrowing::ClipboardWriteIntent;
    using WriteResult = ClipboardBorrowing::ClipboardWriteResult;

    // The address given to CMake as VESKARO_SUPPORT_EMAIL.
    [[nodiscard]] static QString buildTimeSupportEmail();

    // What the controller does not hold itself.
    struct EnvironmentInputs {
        QString supportEmail;
        QString appVersion; // "?" when empty
        bool accessibilityGranted = false;
        bool onDeviceFormatterAvailable = false;
        bool claudeKeyPresent = false;
        QString localModelSummary; // FeedbackReport::localModelSummary of the model server

    };
    // The report of the running program, gathered now.
    [[nodiscard]] static Environment environment(const AppController& controller, const EnvironmentInputs& inputs);

    FeedbackCommand(std::function<Environment()> environment, Pasteboard& pasteboard, UrlLauncher& launcher,
                    Dialogs& dialogs);

    void sendFeedback();
    // The settings' copy button: UserAskedToCopy, not silent, no environment.
    WriteResult copyFeedbackText(WriteIntent intent, bool silent, std::optional<Environment> env = std::nullopt);

    // What follows a mail program that could not be opened, by the clipboard's answer.
    struct FallbackStep {
        bool askBeforeOverwriting = false;
        QString title;
        QString message;
        bool operator==(const FallbackStep&) const = default;
    };
    [[nodiscard]] static FallbackStep mailerFallbackStep(WriteResult result, const QString& lead);
    [[nodiscard]] static std::pair<QString, QString> feedbackCopyNotice(WriteResult result, const QString& supportEmail);
    [[nodiscard]] static QString mailerFailureLead(const QString& supportEmail);

    inline static const QString kAskTitle = QStringLiteral("ご意見・不具合を送る");
    inline static const QString kFailedTitle = QStringLiteral("メールソフトを開けませんでした");
    inline static const QString kKeptClipboard =
        QStringLiteral("いまコピー中の内容（画像・ファイル・書式付きの文章など）を消さないため、コピーはしていません。");

private:
    void failedToOpenMailer(const Environment& env);
    void askBeforeOverwritingClipboard(const QString& lead, const Environment& env);

    std::function<Environment()> m_environment;
    Pasteboard& m_pasteboard;
    UrlLauncher& m_launcher;
    Dialogs& m_dialogs;
};

} // namespace veskaro
