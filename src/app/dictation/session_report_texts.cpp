// SPDX-License-Identifier: MIT
#include "app/dictation/session_report_texts.h"

#include "app/dictation/time_limits.h"
#include "core/history/history_text.h"
#include "core/kit/text.h"

namespace veskaro::SessionReport {

// Builds the Japanese wording for a dictation's log lines, menu lines, notices and history notes
// from values its callers have already gathered. Functions return finished strings or small
// structs of them, and some return nothing when the case is not worth reporting. The insertion
// functions pick their text from flags: whether the emoji palette or a password field was the
// source, and whether the text reached the clipboard. That choice decides if the user is told to
// paste, to open the history, to press again or to speak again. No state is kept between calls.
QString recognitionFailedLine(const RecognitionError& error, const QString& engine, bool again)
{
    const QString what = again ? QStringLiteral("再認識") : QStringLiteral("認識");
    // One call fills all three places at once, so a cause or engine name that itself contains "%1"
    // is printed as it stands instead of being filled by a later argument.
    return (error.timedOut() ? QStringLiteral("%1がタイムアウトした（%2）: %3") : QStringLiteral("%1に失敗した（%2）: %3"))
        .arg(what, engine, error.cause);
}

// A timeout gets one fixed reason in place of the error's own description. The log line above
// carries the cause instead, so the two texts can differ for the same error.
QString recognitionFailureNote(const RecognitionError& error)
{
    return error.timedOut() ? RecognitionTimeout::historyReason() : error.description;
}

namespace {

QString seconds2(double value) { return text::formatNumber(value, 2); }

// Goes through whole milliseconds, so 1250 ms becomes 1.25. The result is negative when `to` lies
// before `from`; callers that cannot use that must check the order first.
double secondsBetween(const QDateTime& from, const QDateTime& to) { return double(from.msecsTo(to)) / 1000.0; }

} // namespace

std::optional<QString> slowMicStartLine(double untilMic, std::optional<double> firstAudio,
                                        const std::optional<AudioRecorder::StartTimings>& timings)
{
    // The limit is tested on the unrounded value: 0.299 gives no line, although it would print as
    // 0.30, while exactly 0.3 gives one.
    if (untilMic < 0.3)
        return std::nullopt;
    QString line = QStringLiteral("マイクが開くまで %1 秒").arg(seconds2(untilMic));
    if (!timings) {
        line += QStringLiteral("（内訳なし）");
    } else {
        line += QStringLiteral("（列待ち %1 / マイク指定 %2 / 準備 %3 / 始動 %4）")
                    .arg(seconds2(timings->queueWait), seconds2(timings->device), seconds2(timings->setup),
                         seconds2(timings->engineStart));
    }
    // Without a first-audio time the line says that no sound has arrived yet, so a missing value
    // cannot be read as a delay of zero.
    if (firstAudio)
        line += QStringLiteral("・最初の音まで %1 秒").arg(seconds2(*firstAudio));
    else
        line += QStringLiteral("・最初の音はまだ届いていない");
    return line;
}

std::optional<QString> slowFinishLine(const FinishTimes& t, const QString& engine,
                                      std::optional<FormatterEngineKind> formatter, int formattedLines,
                                      const QString& transferNote)
{
    // The seven moments stand in the order the steps happen. The six gaps between neighbours fill
    // %2 to %7 below, so a step added here also needs its own label and argument there.
    const QDateTime order[] = {t.finishBeganAt, t.recordingStoppedAt, t.recognizedAt, t.preprocessedAt,
                               t.formattedAt,   t.postProcessedAt,    t.insertedAt};
    // Equal neighbours pass, so a step that took no time prints as 0.00. One step backwards, as
    // when the system clock is set back during the dictation, drops the whole line, since its gaps
    // would be meaningless.
    for (std::size_t i = 1; i < std::size(order); ++i) {
        if (order[i] < order[i - 1])
            return std::nullopt;
    }
    const double total = secondsBetween(t.finishBeganAt, t.insertedAt);
    if (total < 1.0)
        return std::nullopt;
    // The gaps add up to the total because each starts where the last one ended. Each number is
    // rounded on its own, so the printed parts may differ from the printed total by a few
    // hundredths.
    QString line = QStringLiteral("止めてから入るまで %1 秒（停止 %2 / 認識 %3 / 前処理 %4 / 整形 %5 / 後処理 %6 / 挿入 %7）")
                       .arg(seconds2(total), seconds2(secondsBetween(order[0], order[1])),
                            seconds2(secondsBetween(order[1], order[2])), seconds2(secondsBetween(order[2], order[3])),
                            seconds2(secondsBetween(order[3], order[4])), seconds2(secondsBetween(order[4], order[5])),
                            seconds2(secondsBetween(order[5], order[6])));
    QString route = engine;
    if (!formatter) {
        route += QStringLiteral("・整形なし");
    } else {
        route += QStringLiteral("＋") + logName(*formatter);
        // The line count is added from two lines up: three formatted lines append "×3行", while one
        // line leaves just the formatter's name.
        if (formattedLines >= 2)
            route += QStringLiteral("×%1行").arg(formattedLines);
    }
    line += QStringLiteral("・") + route;
    if (!transferNote.isEmpty())
        line += QStringLiteral("・") + transferNote;
    return line;
}

std::optional<EmptyResultOutcome> emptyResultOutcome(bool finalIsEmpty, const std::optional<QDateTime>& startedAt,
                                                     const QDateTime& stoppedAt, const AudioRecorder::RecordingSignal& signal,
                                                     bool intentionallyEmptied)
{
    // Without a start time the length of the hold cannot be worked out, so nothing is said, just
    // as for text that is present or was emptied on purpose.
    if (!finalIsEmpty || intentionallyEmptied || !startedAt)
        return std::nullopt;
    const double held = secondsBetween(*startedAt, stoppedAt);
    if (held < 0.9)
        return std::nullopt;
    // The peak level separates two causes. At 0.2 or above, sound did reach the microphone and the
    // words were not made out; below it, the lines that follow put it down to the microphone. A
    // hold of 1.5 s with a peak of 0.05 therefore gets a microphone message.
    if (signal.peakLevel >= 0.2f)
        return EmptyResultOutcome{QStringLiteral("聞き取れませんでした"), QStringLiteral("（聞き取れませんでした）"), false};
    const QString name = text::trimmedWhitespaceAndNewlines(signal.microphoneName.value_or(QString()));
    // A name with this prefix is treated like a missing one and falls through to the wording
    // without a name.
    if (!name.isEmpty() && !name.startsWith(QLatin1String("CADefaultDeviceAggregate"))) {
        // "（マイクに声が届いていません: ）" takes 17 of the line's 40 characters.
        const QString shortName = text::characterCount(name) <= 23 ? name : text::prefixCharacters(name, 22) + QStringLiteral("…");
        // The notice carries the full name and the last-text line the shortened one. A name of 23
        // characters fits whole, as 17 + 23 = 40; one of 24 is cut to 22 plus the ellipsis, which
        // is 23 again.
        return EmptyResultOutcome{QStringLiteral("マイクに声が届いていません（") + name + QStringLiteral("）"),
                                  QStringLiteral("（マイクに声が届いていません: ") + shortName + QStringLiteral("）"), false};
    }
    return EmptyResultOutcome{QStringLiteral("マイクに声が届いていません"), QStringLiteral("（マイクに声が届いていません）"),
                              false};
}

bool rulesErasedText(const QString& before, const QString& after)
{
    // Text that was blank before the rules gives false, so a dictation in which nothing was
    // recognised is not put down to the rules.
    return !text::isBlank(before) && text::isBlank(after);
}

namespace {

// A password field's text is in no history: where a dictation's would be
// fetched from there, this one is gone.
const QString kPasswordNotKept = QStringLiteral("パスワード欄の文字は履歴にも残していません");
// Adds the request to speak again, for cases where the text cannot be fetched from anywhere. The
// shorter sentence above serves the case where the text was typed into the field.
const QString kPasswordSayAgain = QStringLiteral("パスワード欄の文字は履歴にも残していないので、もう一度話してください");

// The paste went out and nothing read it: the text may be in the field or
// not, so the lines say where it is in case it is not.
NotLandedLines unconfirmedPasteLines(const TextInserter::InsertionFailure& failure,
                                     const std::optional<QString>& attemptedText, bool fromEmojiPalette)
{
    const QString attempted = attemptedText.value_or(QString());
    const QString lost = QStringLiteral("（コピー中の内容は消えました）");
    const QString what = fromEmojiPalette ? QStringLiteral("絵文字") : QStringLiteral("文字");
    const QString unsure = what + QStringLiteral("が入ったか確かめられませんでした。");
    const QString head = unsure + QStringLiteral("入っていなければ");
    // The bracket opened here stays open: each return below has to add the closing one before the
    // attempted text.
    const QString note = QStringLiteral("（") + (fromEmojiPalette ? what + QStringLiteral("が") : QString())
        + QStringLiteral("入ったか不明。");
    // The clipboard is checked before the source, so a password dictation that is still on it gets
    // the paste hint and is not told to speak again.
    if (failure.speechIsOnClipboard) {
        // A paste key that is present but empty differs from an absent one: it drops the "if it is
        // not there" lead-in, and the paste sentence follows the uncertainty directly.
        const bool keyless = failure.pasteKey && failure.pasteKey->isEmpty();
        return {note + TextInserter::pasteHint(failure.pasteKey) + QStringLiteral("）") + attempted,
                (keyless ? unsure : head + QStringLiteral(" ")) + TextInserter::pasteSentence(failure.pasteKey)
                    + (failure.replacedSomething ? lost : QString())};
    }
    // Must come before the test for a missing text, or an emoji passed without its text would get
    // the password field's wording.
    if (fromEmojiPalette)
        return {note + QStringLiteral("もう一度押してください）") + attempted,
                head + QStringLiteral("もう一度押してみてください")};
    // A password field's dictation: no history keeps it.
    if (!attemptedText)
        return {note + QStringLiteral("パスワード欄の文字は残していません）"), head + QStringLiteral("、") + kPasswordSayAgain};
    return {note + QStringLiteral("録音履歴から）") + attempted, head + QStringLiteral("録音履歴から取り出せます")};
}

} // namespace

NotLandedLines insertionDidNotLandLines(const TextInserter::InsertionFailure& failure,
                                        const std::optional<QString>& attemptedText, bool fromEmojiPalette)
{
    const QString lost = QStringLiteral("（コピー中の内容は消えました）");
    const QString attempted = attemptedText.value_or(QString());
    // Handled first because all the wording below states flatly that the text did not go in, which
    // is not known for an unconfirmed paste.
    if (failure.unconfirmed)
        return unconfirmedPasteLines(failure, attemptedText, fromEmojiPalette);
    if (!fromEmojiPalette) {
        // A missing text marks a password dictation. This test has to precede the next one, which
        // would send the user to the history for text that is not kept there.
        if (!failure.speechIsOnClipboard && !attemptedText)
            return {QStringLiteral("（入りませんでした。パスワード欄の文字は残していません）"),
                    QStringLiteral("文字が入りませんでした。") + kPasswordSayAgain};
        if (!failure.speechIsOnClipboard)
            return {QStringLiteral("（入りませんでした。録音履歴から）") + attempted,
                    QStringLiteral("文字が入りませんでした。録音履歴から取り出せます")};
        // The warning that the earlier clipboard content is gone is added only when something was
        // in fact replaced.
        return {QStringLiteral("（入りませんでした。") + TextInserter::pasteHint(failure.pasteKey) + QStringLiteral("）") + attempted,
                QStringLiteral("文字が入りませんでした。") + TextInserter::pasteSentence(failure.pasteKey)
                    + (failure.replacedSomething ? lost : QString())};
    }
    if (!failure.speechIsOnClipboard)
        return {QStringLiteral("（絵文字が入りませんでした。もう一度押してください）") + attempted,
                QStringLiteral("絵文字が入りませんでした。もう一度押してみてください")};
    return {QStringLiteral("（絵文字が入りませんでした。") + TextInserter::pasteHint(failure.pasteKey) + QStringLiteral("）") + attempted,
            QStringLiteral("絵文字が入りませんでした。") + TextInserter::pasteSentence(failure.pasteKey)
                + (failure.replacedSomething ? lost : QString())};
}

InsertionOutcomeLines insertionOutcomeLines(const TextInserter::Outcome& outcome, bool fromEmojiPalette,
                                            bool passwordDictation)
{
    using O = TextInserter::Outcome::Kind;
    using U = InsertionOutcomeLines::Undo;
    const QString& notKept = kPasswordNotKept;
    const QString& sayAgain = kPasswordSayAgain;
    // There is no default branch, so a compiler that warns about unhandled enumerators can point
    // out a newly added kind.
    switch (outcome.kind) {
    case O::Pasted:
        return {U::OneStep, fromEmojiPalette ? QStringLiteral("（絵文字一覧）") : QString(), false, std::nullopt};
    case O::Typed:
        return {U::Partial, fromEmojiPalette ? QStringLiteral("（絵文字一覧）") : QString(), false, std::nullopt};
    case O::TypedWithoutClipboardCopy:
        if (fromEmojiPalette)
            return {U::Partial, QStringLiteral("（絵文字一覧・コピー中の内容は守りました）"), false,
                    outcome.heldVisibleContent
                        ? std::optional<QString>(QStringLiteral("コピー中の内容は消していません。絵文字は入れました"))
                        : std::nullopt};
        // The note appears whether or not visible content was held; the notice needs held content,
        // since otherwise there is nothing to reassure the user about.
        return {U::Partial, QStringLiteral("（コピー中の内容を守るため、文字は残していません）"), false,
                outcome.heldVisibleContent
                    ? std::optional<QString>(QStringLiteral("コピー中の内容は消していません。")
                                             + (passwordDictation ? notKept : QStringLiteral("文字は録音履歴から")))
                    : std::nullopt};
    // The one kind that sets `noteReplacesText`, so the recent line shows the note without the
    // text. It does so for the palette and for dictation alike.
    case O::SecureField:
        // The concealed copy was refused: there is nothing to paste.
        if (outcome.clipboardProtected || outcome.clipboardWriteFailed)
            return fromEmojiPalette
                ? InsertionOutcomeLines{U::None, QStringLiteral("（パスワード欄には入力しません。コピーもできませんでした）"), true,
                                        QStringLiteral("パスワード欄には入力しません。クリップボードにもコピーできませんでした。もう一度押してみてください")}
                : InsertionOutcomeLines{U::None, QStringLiteral("（パスワード欄には入力しません。コピーもできず、文字は残していません）"), true,
                                        QStringLiteral("パスワード欄には入力しません。クリップボードにもコピーできませんでした。") + sayAgain};
        return {U::None,
                outcome.heldUnrestorableContent
                    ? QStringLiteral("（パスワード欄には入力しません。コピー中の内容は消えました。1分以内にCtrl+V）")
                    : QStringLiteral("（パスワード欄には入力しません。1分以内にCtrl+Vで貼り付け）"),
                true, QStringLiteral("パスワード欄には入力しません。1分以内に Ctrl+V で貼り付けを")};
    case O::LeftInClipboard:
        // The palette is tested before the password flag, so an emoji gets the "press again"
        // wording even if both are set. The missing-permission case below follows the same order.
        if (outcome.clipboardWriteFailed)
            return fromEmojiPalette
                ? InsertionOutcomeLines{U::None, QStringLiteral("（入力欄にカーソルがなく、コピーもできませんでした）"), false,
                                        QStringLiteral("入力欄を確認できず、クリップボードにもコピーできませんでした。もう一度押してみてください")}
            : passwordDictation
                ? InsertionOutcomeLines{U::None, QStringLiteral("（入力欄にカーソルがなく、コピーもできませんでした。文字は残していません）"), false,
                                        QStringLiteral("入力欄を確認できず、クリップボードにもコピーできませんでした。") + sayAgain}
                : InsertionOutcomeLines{U::None, QStringLiteral("（入力欄にカーソルがなく、コピーもできませんでした。録音履歴から取り出せます）"), false,
                                        QStringLiteral("入力欄を確認できず、クリップボードにもコピーできませんでした。文字は録音履歴から取り出せます")};
        return {U::None, QStringLiteral("（入力欄にカーソルがなかったためコピーしました。") + TextInserter::pasteHint(outcome.pasteKey) + QStringLiteral("）"), false,
                QStringLiteral("入力欄を確認できませんでした。") + TextInserter::pasteSentence(outcome.pasteKey) + QStringLiteral("（コピー中の内容は消えました）")};
    case O::PastedWithoutConfirmation:
        return {U::None, QStringLiteral("（確かめずにCtrl+Vで貼り付け）"), false, std::nullopt};
    case O::HeldVisibleClipboardWithoutPasting:
        return {U::None, QStringLiteral("（画像を守るため貼っていません）"), false,
                QStringLiteral("コピー中の画像やファイルを守るため、貼りませんでした。")
                    + (passwordDictation && !fromEmojiPalette ? sayAgain : QStringLiteral("文字は録音履歴から"))};
    case O::NoPermission:
        if (outcome.clipboardWriteFailed)
            return fromEmojiPalette
                ? InsertionOutcomeLines{U::None, QStringLiteral("（アクセシビリティ未許可のうえ、コピーもできませんでした）"), false,
                                        QStringLiteral("アクセシビリティが未許可で、クリップボードにもコピーできませんでした。もう一度押してみてください")}
            : passwordDictation
                ? InsertionOutcomeLines{U::None, QStringLiteral("（アクセシビリティ未許可のうえ、コピーもできませんでした。文字は残していません）"), false,
                                        QStringLiteral("アクセシビリティが未許可で、クリップボードにもコピーできませんでした。") + sayAgain}
                : InsertionOutcomeLines{U::None, QStringLiteral("（アクセシビリティ未許可のうえ、コピーもできませんでした。録音履歴から取り出せます）"), false,
                                        QStringLiteral("アクセシビリティが未許可で、クリップボードにもコピーできませんでした。文字は録音履歴から取り出せます")};
        return {U::None, QStringLiteral("（アクセシビリティ未許可のためコピーしました。") + TextInserter::pasteHint(outcome.pasteKey) + QStringLiteral("）"), false,
                QStringLiteral("アクセシビリティが未許可です。") + TextInserter::pasteSentence(outcome.pasteKey) + QStringLiteral("（コピー中の内容は消えました）")};
    // The text went into a terminal, yet no undo is offered, unlike the ordinary typed and pasted
    // kinds above.
    case O::TypedIntoTerminal:
    case O::PastedIntoTerminal:
        return {U::None, fromEmojiPalette ? QStringLiteral("（絵文字一覧）") : QString(), false, std::nullopt};
    case O::TerminalPasteRefused:
        // The report that the text did not land says where it is.
        return {U::None, QString(), false, std::nullopt};
    }
    // Reached only by a value that matches no case. It yields the defaults: no undo, an empty note
    // and no notice.
    return {};
}

CopyOnlyLines copyOnlyLines(const TextInserter::Outcome& outcome, bool passwordDictation)
{
    // A copy that worked reads the same for a password as for other text, because the clipboard
    // holds it and the paste hint is enough.
    if (!outcome.clipboardWriteFailed)
        return {QStringLiteral("（@コピー: クリップボードに入れました。") + TextInserter::pasteHint(outcome.pasteKey) + QStringLiteral("）"),
                std::nullopt};
    if (passwordDictation)
        return {QStringLiteral("（@コピー: クリップボードに入れられませんでした。文字は残していません）"),
                QStringLiteral("クリップボードにコピーできませんでした。") + kPasswordSayAgain};
    // Other text can still be fetched from the history, so the note says so and no notice is
    // raised; the password case above needs one, because the user has to act.
    return {QStringLiteral("（@コピー: クリップボードに入れられませんでした。録音履歴から取り出せます）"), std::nullopt};
}

} // namespace veskaro::SessionReport
