// SPDX-License-Identifier: MIT
// A recognised dictation becomes the text to insert: the text stages of the
// core chain (in their one order) around the formatting step, with the
// formatter chosen from the settings now and the dictation's choices of its
// start. A spoken mode switch changes the mode of the next dictations; a
// formatter that cannot be used is told once, not at every dictation.
#pragma once

#include <functional>
#include <optional>

#include <QCoroTask>
#include <QObject>
#include <QSet>

#include "app/dictation_choices.h"
#include "app/dictation_sources.h"
#include "core/formatting/formatting_context.h"
#include "core/formatting/formatting_step.h"
#include "core/text/emoji_palette.h"
#include "core/text/spoken_commands.h"

namespace veskaro {

// What the stages made of a recognised text, for the delivery and the history.
struct FinishedText {
    QString finalText;
    QString clearedText; // after the restart command and the emoji-list request
    QString rulesText;   // after the dictionary's rules
    SpokenCommands::Result commands;
    std::optional<EmojiPalette::Request> emojiRequest;
    ResolvedFormatMode mode = ResolvedFormatMode::standard();
    std::optional<QString> snippetTrigger;
    // Commands or rules emptied the text on purpose: no "nothing heard" notice.
    bool intentionallyEmptied = false;
    bool claudeChosen = false;
    std::optional<QString> formatterOutput;
    std::optional<QString> formattingSkipped; // the history's note that the chosen formatter was unusable
    std::optional<FormatterEngineKind> formatter;
    int formattedLines = 0;
    // The cloud services the formatting reached, for the history.
    QSet<QString> cloudSent;
    QDateTime preprocessedAt;
    QDateTime formattedAt;
    QDateTime postProcessedAt;
};

class DictationText final : public QObject {
    Q_OBJECT

public:
    // Formatting on this computer longer than this inserts the text unformatted.
    static constexpr double kOnDeviceFormatLimit = 20;

    // Besides the dictation's sources.
    struct Dependencies {
        std::function<bool()> claudeKeyPresent;
        std::function<std::optional<QString>()> onDeviceFormatterUnavailableText;
    };

    DictationText(DictationSources sources, Dependencies dependencies, QObject* parent = nullptr);

    // Nothing when this object went away meanwhile. `cancelled` is asked
    // before every formatter call: Esc keeps the rest of the text off the wire.
    QCoro::Task<std::optional<FinishedText>> run(StoppedRecording recording, QString recognised,
                                                 std::function<bool()> cancelled);

    // What a formatter learns of the dictation; also for warming it up at the start.
    [[nodiscard]] FormattingContext formattingContext(const DictationChoices& choices) const;

Q_SIGNALS:
    // The formatter runs: the status's text.
    void formatting(const QString& statusText);
    void noticeRequested(const QString& text, bool isConfirmation);

private:
    void switchFormatMode(FormatMode mode);
    // Which formatter runs, if any; one that cannot is told (once) and logged.
    [[nodiscard]] FormattingStep::Plan planFormatting(const StoppedRecording& recording, const FinishedText& text,
                                                      bool isSnippet, bool cancelled);

    DictationSources m_sources;
    Dependencies m_deps;
    // Why the chosen formatter was last found unusable, once told.
    std::optional<QString> m_formatSkipToldFor;
};

} // namespace veskaro
