// SPDX-License-Identifier: MIT
#include "app/sync/feedback_command.h"

#include <QSysInfo>

#include "app/controller/app_controller.h"
#include "app/sync/device_identity.h"
#include "core/kit/hotkey_keys.h"
#include "core/platform/pasteboard.h"
#include "core/platform/url_launcher.h"

#ifndef VESKARO_SUPPORT_EMAIL
// Prepares a feedback mail with a description of the running setup and hands it to web mail, a
// mail program or the clipboard. sendFeedback() takes one snapshot of the environment and passes
// it down every route, so that draft and fallback copy agree. If a mail route cannot be opened,
// the text goes to the clipboard, but as a fallback write that may be refused to protect what is
// there; the user is then asked before it is overwritten. The choice of texts is kept in functions
// that only map a result to wording.
#define VESKARO_SUPPORT_EMAIL ""
#endif

namespace veskaro {

using WriteResult = FeedbackCommand::WriteResult;
using WriteIntent = FeedbackCommand::WriteIntent;

// QStringLiteral needs a string literal at compile time, so a build that defines the macro must
// define it with its quotes.
QString FeedbackCommand::buildTimeSupportEmail()
{
    return QStringLiteral(VESKARO_SUPPORT_EMAIL);
}

// Collects the state at the moment of the call: settings, policy and key bindings come from the
// controller, and what the controller is not asked for comes in through the inputs.
FeedbackReport::Environment FeedbackCommand::environment(const AppController& c, const EnvironmentInputs& in)
{
    Environment env;
    env.supportEmail = in.supportEmail;
    env.platform.accessibilityGranted = in.accessibilityGranted;
    env.platform.pushToTalkSummary = c.settings().pushToTalkEnabled()
                                         ? QStringLiteral("オン（") + PushToTalkKeys::shortName(c.settings().pushToTalkKey()) +
                                               QStringLiteral("）")
                                         : QStringLiteral("オフ");
    QString toggle = c.hotkeyLabel();
    // The microphone key is an addition to the normal hotkey, so its text is appended to the
    // label. It is mentioned only while enabled, with a remark if its key presses are not being
    // received.
    if (c.settings().micKeyEnabled())
        toggle += c.keyBindings().micKeyFailed() ? QStringLiteral("・マイクのキー（受け取れていない）") : QStringLiteral("・マイクのキー");
    env.platform.toggleHotkeySummary = toggle;
    env.appVersion = in.appVersion.isEmpty() ? QStringLiteral("?") : in.appVersion;
    env.osVersion = QSysInfo::prettyProductName() + QStringLiteral("（カーネル ") + QSysInfo::kernelVersion() +
                    QStringLiteral("）");
    env.model = DeviceIdentity::modelIdentifier();
    // Linux asks no permission for the microphone.
    env.microphonePermission = FeedbackReport::MicrophonePermissionSummary::granted;
    env.microphoneName = FeedbackReport::microphoneNameSummary(c.settings().microphoneUID(), c.settings().microphoneName(),
                                                               c.microphoneChoice().selectedMicMissing());
    // Effective and chosen recogniser are both passed, so the summary can tell what runs from what
    // the user picked.
    env.engineSummary = FeedbackReport::engineSummary(c.policy().effectiveRecogniser().displayName(),
                                                      c.policy().chosenRecogniser().displayName(),
                                                      c.policy().cloudKeyMissing());
    // The last two arguments say what is missing, hence the negation of inputs that say what is
    // present.
    env.formatterSummary = FeedbackReport::formatterSummary(
        c.policy().effectiveFormatterEnabled(), c.settings().formatterEnabled(), c.policy().effectiveFormatterEngine(), c.settings().formatterEngine(),
        !in.onDeviceFormatterAvailable, !in.claudeKeyPresent);
    env.localModelSummary = in.localModelSummary;
    env.privacyModeEnabled = c.settings().fullyOnDevice();
    return env;
}

// Only the environment function is owned; pasteboard, launcher and dialogs are references and must
// outlive the command.
FeedbackCommand::FeedbackCommand(std::function<Environment()> environment, Pasteboard& pasteboard,
                                 UrlLauncher& launcher, Dialogs& dialogs)
    : m_environment(std::move(environment)), m_pasteboard(pasteboard), m_launcher(launcher), m_dialogs(dialogs)
{
}

void FeedbackCommand::sendFeedback()
{
    const Environment env = m_environment();
    // The answer is the position in the button list: 0 web mail, 1 mail program, 2 copy, 3 cancel.
    // Changing the order of the buttons means changing the switch and the escape button too.
    const int answer = m_dialogs.ask(
        kAskTitle,
        QStringLiteral("送る方法を選んでください。\n\nどれを選んでも、メールはすぐには送られません。宛先と動作環境が入った下書きができます。"
                       "困っていることを書き足して、ご自身で送ってください。\n\n「Gmail（ブラウザ）で送る」を選ぶと、開いた時点で、"
                       "この下書きがお使いの Gmail の「下書き」に保存されます。"),
        {QStringLiteral("Gmail（ブラウザ）で送る"), QStringLiteral("メールアプリで送る"), QStringLiteral("内容をコピーする"),
         QStringLiteral("キャンセル")},
        /*escapeButton=*/3);
    const QString subject = FeedbackReport::subject(env.appVersion, env.platform.kind());
    const QString body = FeedbackReport::body(env);
    switch (answer) {
    case 0: {
        const auto url = FeedbackReport::webMailComposeURL(env.supportEmail, subject, body);
        // The check for a missing URL must come first, since the second half dereferences it. A
        // refused launch takes the same fallback.
        if (!url || !m_launcher.open(*url))
            failedToOpenMailer(env);
        return;
    }
    case 1: {
        // Only a mail program the desktop names can take the link; without
        // one xdg-open would hand it to whatever claims it, or nothing.
        const auto url = FeedbackReport::mailtoURL(env.supportEmail, subject, body);
        if (!url || !m_launcher.hasHandler(QStringLiteral("mailto")) || !m_launcher.open(*url))
            failedToOpenMailer(env);
        return;
    }
    case 2: copyFeedbackText(WriteIntent::UserAskedToCopy, /*silent=*/false, env); return;
    default: return;
    }
}

QString FeedbackCommand::mailerFailureLead(const QString& supportEmail)
{
    return QStringLiteral("このパソコンでメールを送るアプリが設定されていないようです。\n\n") +
           QStringLiteral("ブラウザのメール（Gmail など）から、") + supportEmail + QStringLiteral(" 宛にお送りください。");
}

void FeedbackCommand::failedToOpenMailer(const Environment& env)
{
    const QString lead = mailerFailureLead(env.supportEmail);
    // The intent marks this as a copy the user did not ask for, which is what lets a refusal come
    // back instead of a write.
    const WriteResult result = ClipboardBorrowing::writeToClipboard(FeedbackReport::clipboardText(env),
                                                                    WriteIntent::FallbackFromAnotherAction, m_pasteboard);
    const FallbackStep step = mailerFallbackStep(result, lead);
    if (step.askBeforeOverwriting)
        askBeforeOverwritingClipboard(lead, env);
    else
        m_dialogs.alert(step.title, step.message);
}

// Decides without showing anything. For a refusal the title and message stay empty, because the
// caller then asks a question and reads neither.
FeedbackCommand::FallbackStep FeedbackCommand::mailerFallbackStep(WriteResult result, const QString& lead)
{
    switch (result) {
    case WriteResult::Wrote:
        return {false, kFailedTitle, lead + QStringLiteral("\n\n内容はクリップボードにコピーしました。貼り付けてお使いください。")};
    case WriteResult::RefusedToProtect: return {true, {}, {}};
    case WriteResult::Failed:
        return {false, kFailedTitle,
                lead + QStringLiteral("\n\nクリップボードへのコピーもできませんでした。") +
                    QStringLiteral("お手数ですが、設定の「送る内容をコピーする」からやり直してください。")};
    }
    return {};
}

// Escape means button 0, so dismissing the dialog leaves the clipboard as it is. Only button 1
// copies, now with the intent of an explicit request.
void FeedbackCommand::askBeforeOverwritingClipboard(const QString& lead, const Environment& env)
{
    const int answer = m_dialogs.ask(kFailedTitle, lead + QStringLiteral("\n\n") + kKeptClipboard,
                                     {QStringLiteral("閉じる"), QStringLiteral("それでもコピーする（コピー中の内容は消えます）")},
                                     /*escapeButton=*/0);
    if (answer == 1)
        copyFeedbackText(WriteIntent::UserAskedToCopy, /*silent=*/false, env);
}

WriteResult FeedbackCommand::copyFeedbackText(WriteIntent intent, bool silent, std::optional<Environment> env)
{
    // Callers in the middle of a feedback dialog pass their snapshot; without one the environment
    // is read afresh.
    const Environment used = env ? *env : m_environment();
    const WriteResult result = ClipboardBorrowing::writeToClipboard(FeedbackReport::clipboardText(used), intent, m_pasteboard);
    // A silent caller gets no dialog and has to act on the returned result itself.
    if (silent)
        return result;
    const auto [title, message] = feedbackCopyNotice(result, used.supportEmail);
    m_dialogs.alert(title, message);
    return result;
}

// Serves explicit copies only; the fallback after a failed mail launch takes its wording from
// mailerFallbackStep.
std::pair<QString, QString> FeedbackCommand::feedbackCopyNotice(WriteResult result, const QString& supportEmail)
{
    switch (result) {
    case WriteResult::Wrote:
        return {QStringLiteral("コピーしました"),
                QStringLiteral("メールソフトやブラウザのメールに貼り付けて、") + supportEmail +
                    QStringLiteral(" 宛にお送りください。\n\n動作環境（") +
                    FeedbackReport::includedSummary(FeedbackReport::PlatformKind::Linux) +
                    QStringLiteral("）も一緒に入っています。消していただいてかまいません。")};
    case WriteResult::RefusedToProtect: return {QStringLiteral("コピーしていません"), kKeptClipboard};
    case WriteResult::Failed:
        return {QStringLiteral("コピーできませんでした"),
                QStringLiteral("もう一度お試しいただくか、メニューの「ご意見・不具合を送る…」からメールソフトでお送りください。")};
    }
    return {};
}

} // namespace veskaro
