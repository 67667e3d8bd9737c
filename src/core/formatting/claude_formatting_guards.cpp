// SPDX-License-Identifier: MIT
#include "core/formatting/claude_formatting_guards.h"

#include <QSet>

#include "core/kit/text.h"
#include "core/text/number_normalizer.h"

namespace veskaro {

QString logReason(FormattingRefusal refusal)
{
    switch (refusal) {
    case FormattingRefusal::CutOff:
        return QStringLiteral("出力が上限で途切れた");
    case FormattingRefusal::ModelRefused:
        return QStringLiteral("モデルが応答を拒否した（refusal）");
    case FormattingRefusal::AddedBlankLines:
        return QStringLiteral("入力に無い空行が増えた");
    case FormattingRefusal::NotFaithful:
        return QStringLiteral("入力から離れすぎ（忠実性チェック）");
    case FormattingRefusal::DroppedTooMuch:
        return QStringLiteral("入力の語句が削られすぎ（保持率チェック）");
    case FormattingRefusal::LostFinalParticle:
        return QStringLiteral("文末の「が」「か」が失われた");
    }
    return {};
}

namespace ClaudeFormattingGuards {

namespace {

const QString kOpenTag = QStringLiteral("<音声入力>");
const QString kCloseTag = QStringLiteral("</音声入力>");

QStringList bigrams(const QStringList& characters)
{
    QStringList pairs;
    for (qsizetype i = 0; i + 1 < characters.size(); ++i)
        pairs << characters[i] + characters[i + 1];
    return pairs;
}

bool isTrailingPunctuation(char32_t c)
{
    switch (c) {
    case U'\u3002': case U'\uFF0E': case U'.': case U'\u3001': case U'\uFF0C': case U',':
    case U'\uFF1F': case U'?': case U'\uFF01': case U'!': case U'\u2026': case U'\u2025':
    case U' ': case U'\n': case U'\t': case U'\u3000':
        return true;
    default:
        return false;
    }
}

QString trimmingTrailingPunctuation(const QString& text)
{
    QString s = text;
    while (!s.isEmpty()) {
        const std::u32string last = text::scalars(text::lastCharacter(s));
        if (last.empty() || !isTrailingPunctuation(last.back()))
            break;
        s = text::dropLastCharacters(s, 1);
    }
    return s;
}

std::pair<QString, QString> digitsNormalized(const QString& input, const QString& output, bool normalizeDigits)
{
    if (!normalizeDigits)
        return {input, output};
    return {NumberNormalizer::convertNumberSpans(input), NumberNormalizer::convertNumberSpans(output)};
}

} // namespace

QString strippingInputTags(const QString& raw)
{
    QString s = raw;
    s.remove(kOpenTag).remove(kCloseTag);
    return text::trimmedWhitespaceAndNewlines(s);
}

int blankLineCount(const QString& input)
{
    QString s = strippingInputTags(input);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    int count = 0;
    bool lineBlankSoFar = false;
    for (QChar c : s) {
        if (c == QLatin1Char('\n')) {
            if (lineBlankSoFar)
                ++count;
            else
                lineBlankSoFar = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QChar(0x3000)) {
            // a blank line may hold spaces
        } else {
            lineBlankSoFar = false;
        }
    }
    return count;
}

QStringList comparableCharacters(const QString& input)
{
    QStringList result;
    for (const QString& character : text::characters(input)) {
        const char32_t first = text::firstScalar(character);
        if (first == 0 || text::isWhitespaceOrNewline(first) || text::isPunctuation(first) || text::isSymbol(first))
            continue;
        // Composed and decomposed spellings of one character (が, か + ゛) are the same character.
        result << text::nfc(character);
    }
    return result;
}

bool isFaithful(const QString& input, const QString& output, bool normalizeDigits)
{
    const auto [in, out] = digitsNormalized(input, output, normalizeDigits);
    const QStringList a = comparableCharacters(in);
    const QStringList b = comparableCharacters(out);
    if (b.isEmpty())
        return a.isEmpty();
    if (b.size() == 1)
        return a.contains(b.front());
    if (b.size() > a.size() + 5)
        return false;
    const QStringList inputPairs = bigrams(a);
    const QSet<QString> known(inputPairs.begin(), inputPairs.end());
    const QStringList outputPairs = bigrams(b);
    qsizetype matches = 0;
    for (const QString& pair : outputPairs)
        matches += known.contains(pair) ? 1 : 0;
    return double(matches) >= 0.5 * double(outputPairs.size());
}

bool retainsEnough(const QString& input, const QString& output, bool normalizeDigits,
                                    int minimumInputLength)
{
    const auto [in, out] = digitsNormalized(input, output, normalizeDigits);
    const QStringList a = comparableCharacters(in);
    const QStringList b = comparableCharacters(out);
    if (a.size() < 2 || a.size() < minimumInputLength)
        return true;
    const QStringList outputPairs = bigrams(b);
    const QSet<QString> kept(outputPairs.begin(), outputPairs.end());
    const QStringList inputPairs = bigrams(a);
    qsizetype matches = 0;
    for (const QString& pair : inputPairs)
        matches += kept.contains(pair) ? 1 : 0;
    if (double(matches) < 0.5 * double(inputPairs.size()))
        return false;
    return double(b.size()) >= 0.65 * double(a.size());
}

bool retainsFinalParticle(const QString& input, const QString& output)
{
    // Composed, so that a decomposed が (か + U+3099) still ends in が and not in a combining mark.
    const QString in = text::nfc(trimmingTrailingPunctuation(input));
    if (in.isEmpty())
        return true;
    const QString out = text::nfc(trimmingTrailingPunctuation(output));
    if (in.endsWith(QStringLiteral("が")))
        return out.endsWith(QStringLiteral("が")) || out.endsWith(QStringLiteral("か"));
    if (in.endsWith(QStringLiteral("か")))
        return out.endsWith(QStringLiteral("か"));
    return true;
}

std::optional<FinalizedOutput> finalize(const QString& raw, const QString& original,
                                                         const ResolvedFormatMode& mode, bool normalizeDigits)
{
    const QString trimmed = strippingInputTags(raw);
    if (trimmed.isEmpty())
        return std::nullopt;
    if (mode.allowsRestructuring)
        return FinalizedOutput{trimmed, std::nullopt};
    if (!isFaithful(original, trimmed, normalizeDigits))
        return FinalizedOutput{original, FormattingRefusal::NotFaithful};
    if (!retainsEnough(original, trimmed, normalizeDigits, 21))
        return FinalizedOutput{original, FormattingRefusal::DroppedTooMuch};
    if (!retainsFinalParticle(original, trimmed))
        return FinalizedOutput{original, FormattingRefusal::LostFinalParticle};
    return FinalizedOutput{trimmed, std::nullopt};
}

std::optional<QString> finalizeOutput(const QString& raw, const QString& original,
                                                       const ResolvedFormatMode& mode, bool normalizeDigits)
{
    auto finalized = finalize(raw, original, mode, normalizeDigits);
    if (!finalized)
        return std::nullopt;
    return finalized->text;
}

} // namespace ClaudeFormattingGuards
} // namespace veskaro
