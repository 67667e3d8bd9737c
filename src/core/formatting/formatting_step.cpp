// SPDX-License-Identifier: MIT
#include "core/formatting/formatting_step.h"

#include "core/kit/text.h"
#include "core/text/newline_normalizer.h"
#include "core/text/text_segmenter.h"

namespace veskaro::FormattingStep {

ResolvedFormatMode modeAfterCommands(const std::optional<FormatMode>& forced, const ResolvedFormatMode& atStart,
                                     const std::optional<ResolvedFormatMode>& autoAtStart)
{
    if (!forced)
        return atStart;
    if (*forced == FormatMode::Auto)
        return autoAtStart.value_or(ResolvedFormatMode::standard());
    return FormatModes::resolved(*forced);
}

Plan plan(const Inputs& in)
{
    Plan p;
    // The engine is the one in force now; a password field never goes to the cloud.
    const bool claude = in.engineInForce == FormatterEngineKind::Claude && in.claudeAllowedAtStart && !in.secureField;
    p.engine = claude ? FormatterEngineKind::Claude : FormatterEngineKind::OnDevice;
    const bool available = claude ? (in.claudeKeyPresent && in.claudeKeyPresent())
                                  : (in.onDeviceAvailable && in.onDeviceAvailable());
    const bool longEnough = text::characterCount(in.rulesText) >= kMinimumCharacters;
    const bool formattable = !in.isSnippet && !in.mode.isNumbers && !in.skipCommand;
    p.runs = formattable && in.formatterEnabled && available && longEnough && !in.cancelled;
    // Whether the user asked for formatting of this text at all, whatever
    // stands in the way now; a measurement never asks.
    const bool wanted = formattable && !in.isMeasurement && in.formatterSetting && longEnough;
    if (wanted && !available && !in.cancelled) {
        std::optional<QString> why;
        if (claude)
            why = QStringLiteral("クラウド整形のキーが未登録です（設定の「APIキー」で登録できます）");
        else if (in.onDeviceUnavailableText)
            why = in.onDeviceUnavailableText();
        p.unusableReason = why.value_or(QStringLiteral("ローカルの言語モデルが使えません"));
        p.tellsUser = claude || in.formattingChosen;
    } else if (wanted && available) {
        p.usable = true;
    }
    return p;
}

QString historySkipNote(const QString& reason)
{
    return QStringLiteral("skipped（") + reason + QStringLiteral("）");
}

QString skipNotice(const QString& reason)
{
    return QStringLiteral("整形せずに入れました: ") + reason;
}

QCoro::Task<Outcome> run(QString text, QString rulesText, ResolvedFormatMode mode, FormatterEngineKind engine,
                         FormatOne formatOne, std::function<bool()> stopped)
{
    Outcome out;
    out.text = text;
    const TextSegmenter::Segments lines = TextSegmenter::split(text);
    if (lines.lines.size() < 2 || mode.allowsRestructuring) {
        if (stopped && stopped())
            co_return out;
        out.formatter = engine;
        out.formattedLines = 1;
        const std::optional<QString> answer = co_await formatOne(text);
        if (answer) {
            out.formatterOutput = *answer;
            // The model's blank lines count only where the mode asks for paragraphs.
            out.text = mode.introducesBlankLineParagraphs ? *answer
                                                          : NewlineNormalizer::collapseSpuriousBlankLines(*answer, text);
            out.formatted = true;
        }
        co_return out;
    }
    // Line by line: the user's own line breaks stay where they were spoken.
    const QStringList sources = TextSegmenter::split(rulesText).lines;
    QStringList formatted;
    bool someLineBack = false;
    for (qsizetype i = 0; i < lines.lines.size(); ++i) {
        const QString& line = lines.lines[i];
        // A line's length is judged on its text before the glyph stages.
        const QString& source = i < sources.size() ? sources[i] : line;
        if (!line.isEmpty() && text::characterCount(source) >= kMinimumCharacters && !(stopped && stopped())) {
            ++out.formattedLines;
            const std::optional<QString> answer = co_await formatOne(line);
            if (answer) {
                formatted << *answer;
                someLineBack = true;
                continue;
            }
        }
        formatted << line;
    }
    out.text = TextSegmenter::rejoin(formatted, lines.separators);
    if (out.formattedLines > 0)
        out.formatter = engine;
    // The rules ran over every line before: without a formatter's words
    // a second pass would apply them twice (田中→田中様 gives 田中様様).
    if (someLineBack)
        out.formatterOutput = out.text;
    out.formatted = someLineBack;
    co_return out;
}

} // namespace veskaro::FormattingStep
