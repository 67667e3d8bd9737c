// SPDX-License-Identifier: MIT
#include "core/sync/feedback_report.h"

#include <QStringList>
#include <QUrl>

#include "core/kit/text.h"

namespace veskaro::FeedbackReport {

namespace {

// Builds the text of a feedback mail from an Environment and offers it in three forms. subject()
// and body() produce the wording, which the two link builders percent-encode and check with
// validLink(), while clipboardText() uses it unencoded. The summary functions turn settings into
// the short phrases such a mail shows, and Notice holds messages for the user around sending.
const QString kRuleEnds = QStringLiteral("\u2015\u2015\u2015");

// Takes a whole code point, so letters outside the 16-bit range are classified too. Spaces,
// punctuation, symbols and control characters fall to the default and end up encoded.
bool isLetterMarkOrDigit(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

std::optional<QString> validLink(const QString& text)
{
    // Strict mode rejects malformed text instead of repairing it. The caller's own text is
    // returned, not QUrl's rendering, which could change the encoding.
    if (!QUrl(text, QUrl::StrictMode).isValid())
        return std::nullopt;
    return text;
}

// Only the address keeps a bare "@"; in subject and body text it becomes "%40".
const QStringView kAddressAllowed = u"-_.~@";
const QStringView kTextAllowed = u"-._~";

} // namespace

QString percentEncoded(const QString& text, QStringView alsoAllowed)
{
    QString out;
    out.reserve(text.size());
    // Going by code points keeps a surrogate pair together, so it is encoded as one UTF-8
    // character.
    for (const char32_t c : text.toUcs4()) {
        const QString character = QString::fromUcs4(&c, 1);
        // The ASCII test must come before the narrowing to 16 bits: U+1002D would otherwise be cut
        // to U+002D and pass as "-".
        if (isLetterMarkOrDigit(c) || (c < 0x80 && alsoAllowed.contains(QChar(char16_t(c))))) {
            out += character;
            continue;
        }
        // The cast to quint8 keeps bytes from 0x80 up from turning negative where char is signed.
        // Padding matters for small values: a line break is 0x0A and must give "%0A", not "%A".
        // "、" becomes "%E3%80%81".
        for (const char byte : character.toUtf8())
            out += QLatin1Char('%') + QString::number(quint8(byte), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return out;
}

QString subject(const QString& appVersion, PlatformKind platform)
{
    return QStringLiteral("Veskaro ") + displayName(platform) + QLatin1Char(' ') + appVersion +
           QStringLiteral(" のご意見・不具合");
}

QString subject(const Environment& environment)
{
    return subject(environment.appVersion, environment.platform.kind());
}

QString body(const Environment& e)
{
    // The list order is the order in the mail. Lines for the build, microphone name and local
    // model are left out when their field is empty; the other fields print their label even with
    // no value.
    QStringList lines{
        QStringLiteral("（この上に、お困りのことやご要望をお書きください）"),
        QString(),
        QStringLiteral("・どんな操作をしたか:"),
        QStringLiteral("・どうなると思ったか:"),
        QStringLiteral("・実際にどうなったか:"),
        QString(),
        kRuleEnds + QStringLiteral(" ここから下は動作環境です（消していただいてかまいません）") + kRuleEnds,
        QStringLiteral("Veskaro: ") + e.appVersion,
    };
    if (!e.buildDetail.isEmpty())
        lines << QStringLiteral("ビルド: ") + e.buildDetail;
    lines << osHeading(e.platform.kind()) + QStringLiteral(": ") + e.osVersion;
    lines << QStringLiteral("機種: ") + e.model;
    lines << QStringLiteral("マイクの許可: ") + e.microphonePermission;
    if (!e.microphoneName.isEmpty())
        lines << QStringLiteral("使うマイク: ") + e.microphoneName;
    lines << QStringLiteral("アクセシビリティ: ") +
                 (e.platform.accessibilityGranted ? QStringLiteral("許可済み") : QStringLiteral("未許可"));
    lines << QStringLiteral("長押しで録音: ") + e.platform.pushToTalkSummary;
    lines << QStringLiteral("開始/停止キー: ") + e.platform.toggleHotkeySummary;
    lines << QStringLiteral("認識: ") + e.engineSummary;
    lines << QStringLiteral("整形: ") + e.formatterSummary;
    if (!e.localModelSummary.isEmpty())
        lines << QStringLiteral("端末内の言語モデル: ") + e.localModelSummary;
    lines << QStringLiteral("プライバシーモード: ") + (e.privacyModeEnabled ? QStringLiteral("オン") : QStringLiteral("オフ"));
    // An unset excerpt and an empty one are treated alike, so the heading never stands above
    // nothing. The excerpt goes in as one entry and keeps its own line breaks.
    if (e.diagnosticsExcerpt && !e.diagnosticsExcerpt->isEmpty()) {
        lines << QString();
        lines << kRuleEnds + QStringLiteral(" ここから下は動作の記録です（消していただいてかまいません）") + kRuleEnds;
        lines << QStringLiteral("（いつ録音を始めて何秒かかったか、などの記録です。話した言葉は入っていません）");
        lines << *e.diagnosticsExcerpt;
    }
    lines << QString();
    // Nothing in this function checks the fields for such content, so a new line in the body must
    // keep this sentence true.
    lines << QStringLiteral("※ ") + excludedSummary() + QStringLiteral("は含めていません。");
    // Same condition as the microphone line above, so the advice to delete the name appears only
    // when a name is in the mail.
    if (!e.microphoneName.isEmpty())
        lines << QStringLiteral("\u3000 マイクの名前にお名前が入っているときは、消してからお送りください。");
    lines << QStringLiteral("\u3000 録音や画面の画像を添えていただくときは、このメールに手で添付してください。");
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> mailtoURL(const QString& to, const QString& subjectText, const QString& bodyText)
{
    // "&", "=", "?" and "%" inside the texts are encoded, so they cannot end a field or start a
    // new one. Line breaks in the body travel as "%0A".
    return validLink(QStringLiteral("mailto:") + percentEncoded(to, kAddressAllowed) + QStringLiteral("?subject=") +
                     percentEncoded(subjectText, kTextAllowed) + QStringLiteral("&body=") +
                     percentEncoded(bodyText, kTextAllowed));
}

std::optional<QString> mailtoURL(const Environment& e)
{
    return mailtoURL(e.supportEmail, subject(e), body(e));
}

std::optional<QString> webMailComposeURL(const QString& to, const QString& subjectText, const QString& bodyText)
{
    // Here the recipient is a query field like the others, and the subject field is called "su".
    return validLink(QStringLiteral("https://") + QString(kWebMailHost) + QStringLiteral("/mail/?view=cm&fs=1&to=") +
                     percentEncoded(to, kAddressAllowed) + QStringLiteral("&su=") +
                     percentEncoded(subjectText, kTextAllowed) + QStringLiteral("&body=") +
                     percentEncoded(bodyText, kTextAllowed));
}

std::optional<QString> webMailComposeURL(const Environment& e)
{
    return webMailComposeURL(e.supportEmail, subject(e), body(e));
}

QString clipboardText(const Environment& e)
{
    return QStringLiteral("宛先: ") + e.supportEmail + QStringLiteral("\n件名: ") + subject(e) +
           QStringLiteral("\n\n") + body(e);
}

QString includedSummary(PlatformKind platform)
{
    return QStringLiteral("Veskaro と ") + osHeading(platform) +
           QStringLiteral(" のバージョン・ビルド・機種・許可の状態・使うマイク・長押しと開始/停止のキー・認識と整形の設定・プライバシーモード");
}

QString excludedSummary()
{
    return QStringLiteral("話した内容・入力された文字・録音した音声・保存先のパス・APIキー");
}

QString microphoneNameSummary(const QString& uid, const QString& name, bool missing)
{
    // With an empty uid the name is ignored, and the empty result makes body() leave out the
    // microphone line.
    if (uid.isEmpty())
        return {};
    const QString trimmed = text::trimmedWhitespaceAndNewlines(name);
    if (trimmed.isEmpty())
        return {};
    return missing ? trimmed + QStringLiteral("（未接続・システム標準で録音）") : trimmed;
}

QString engineSummary(const QString& effective, const QString& selected, bool keyMissing)
{
    // Effective "A", selected "B" and a missing key give "A（設定は B）・キー未登録".
    QString out = effective;
    if (selected != effective)
        out += QStringLiteral("（設定は ") + selected + QStringLiteral("）");
    if (keyMissing)
        out += QStringLiteral("・キー未登録");
    return out;
}

QString formatterSummary(bool effectiveEnabled, bool selectedEnabled, FormatterEngineKind effectiveEngine,
                         FormatterEngineKind selectedEngine, bool onDeviceUnavailable, bool claudeKeyMissing)
{
    // An on-device engine that is unavailable counts as off even when formatting is effectively
    // enabled; the flag has no effect on other engines.
    if (effectiveEnabled && !(effectiveEngine == FormatterEngineKind::OnDevice && onDeviceUnavailable)) {
        QString out = QStringLiteral("オン（") + displayName(effectiveEngine) + QStringLiteral("）");
        if (selectedEngine != effectiveEngine)
            out += QStringLiteral("（設定は ") + displayName(selectedEngine) + QStringLiteral("）");
        if (effectiveEngine == FormatterEngineKind::Claude && claudeKeyMissing)
            out += QStringLiteral("・キー未登録");
        return out;
    }
    // Off has two wordings: if the user did select formatting, the text says this device cannot
    // use it.
    return selectedEnabled ? QStringLiteral("オフ（この端末では使えません）") : QStringLiteral("オフ");
}

namespace Notice {

QString mailerFailedMessage(const QString& supportEmail)
{
    return QStringLiteral("この端末でメールを送るアプリが見つかりませんでした。\n\n") +
           QStringLiteral("ブラウザのメール（Gmail など）から、") + supportEmail +
           QStringLiteral(" 宛にお送りください。\n\n") +
           QStringLiteral("「送る内容をコピーする」を押すと、宛先・件名・本文をクリップボードに入れます") +
           QStringLiteral("（いまコピー中の内容は置き換わります）。");
}

QString attachDiagnosticsMessage()
{
    return QStringLiteral("「いつ録音を始めて、文字が出るまで何秒かかったか」といった、アプリの動作の記録です。"
                          "話した言葉は1文字も入りません。メールの下書きに入りますので、送る前に中身をお読みいただけます。");
}

QString copiedMessage(const QString& supportEmail, PlatformKind platform)
{
    // Takes the list from includedSummary(), so a change there also changes this message.
    return QStringLiteral("メールソフトやブラウザのメールに貼り付けて、") + supportEmail +
           QStringLiteral(" 宛にお送りください。\n\n") + QStringLiteral("動作環境（") + includedSummary(platform) +
           QStringLiteral("）も一緒に入っています。") + QStringLiteral("消していただいてかまいません。");
}

} // namespace Notice

QString localModelSummary(bool available, const QString& serverKind)
{
    // The two inputs are reported independently: a server that answers but cannot format gives
    // "使えない（Ollamaが応答）".
    const QString server = serverKind.isEmpty() ? QStringLiteral("サーバーの応答なし") : serverKind + QStringLiteral("が応答");
    return (available ? QStringLiteral("使える（") : QStringLiteral("使えない（")) + server + QStringLiteral("）");
}

} // namespace veskaro::FeedbackReport
