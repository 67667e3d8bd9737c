// SPDX-License-Identifier: MIT
// A recognised dictation becomes the text to insert: the text stages of the
// core chain (in their one order) around the formatting step, with the
// formatter chosen from the settings now and the dictation's choices of its
// start. A spoken mode switch changes the mode of the next dictations; a
// formatter that cannot be used is told once, not at every dictation.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QCoroTask>
#include <QObject>
#include <QSet>

#include "app/dictation/dictation_choices.h"
#include "app/dictation/dictation_sources.h"
#include "core/formatting/formatting_context.h"
#include "core/formatting/formatting_step.h"
#include "core/history/history_text.h"
#include "core/text/dictation_text_chain.h"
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

    // The history's lines of what the stages made; the caller adds what the
    // recognition knows (the raw text, the engine, what reached the cloud).
    [[nodiscard]] HistoryText::Record historyRecord() const;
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

    // A text recognised again from a kept recording, through the same stages
    // as a dictation's final text, without a formatter: nothing of it leaves
    // the device for one. A spoken mode switch or emoji-list request is read
    // and kept out of the text, but switches or opens nothing.
    [[nodiscard]] FinishedText withoutFormatting(const DictationChoices& choices, const QString& recognised) const;

    // What a formatter learns of the dictation; also for warming it up at the start.
    [[nodiscard]] FormattingContext formattingContext(const DictationChoices& choices) const;

    // The notice of the dictionary or snippet file that the last dictation
    // ran without (it could not be read or decoded), while that broken
    // version of the file is yet to be told; nothing otherwise. Told once:
    // after brokenFilesTold() the same broken file is not told again, a
    // different breakage is, and a mended file starts afresh.
    [[nodiscard]] std::optional<QString> brokenFilesNotice() const;
    void brokenFilesTold();

Q_SIGNALS:
    // The formatter runs: the status's text.
    void formatting(const QString& statusText);
    void noticeRequested(const QString& text, bool isConfirmation);

private:
    // The chain's settings and neighbours for one dictation; what the chain
    // tells back (the snippet's trigger, the mode after a spoken switch) is
    // kept in `trigger` and `mode`.
    struct Chain {
        DictationTextChain::Settings settings;
        DictationTextChain::Neighbours neighbours;
        std::shared_ptr<std::optional<QString>> trigger;
        std::shared_ptr<ResolvedFormatMode> mode;
    };
    [[nodiscard]] Chain chainFor(const DictationChoices& choices, bool measuring) const;
    // The stages before formatting, and what the history keeps of them.
    [[nodiscard]] std::pair<DictationTextChain::Prepared, FinishedText> beforeFormatting(const Chain& chain,
                                                                                         const QString& recognised) const;
    void switchFormatMode(FormatMode mode);
    // Which formatter runs, if any; one that cannot is told (once) and logged.
    [[nodiscard]] FormattingStep::Plan planFormatting(const StoppedRecording& recording, const FinishedText& text,
                                                      bool isSnippet, bool cancelled);

    // Which of the dictation's files were broken, as its rules were taken.
    void noteBrokenFiles();

    DictationSources m_sources;
    Dependencies m_deps;
    // Why the chosen formatter was last found unusable, once told.
    std::optional<QString> m_formatSkipToldFor;
    struct BrokenFileState {
        std::optional<StoredJSONFile::BrokenFile> found; // at the last dictation
        std::optional<StoredJSONFile::BrokenFile> told;
    };
    BrokenFileState m_brokenDictionary;
    BrokenFileState m_brokenSnippets;
};

} // namespace veskaro
