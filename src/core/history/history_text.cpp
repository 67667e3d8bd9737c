// SPDX-License-Identifier: MIT
#include "core/history/history_text.h"

#include <array>
#include <algorithm>

#include "core/kit/engine_raw_values.h"
#include "core/kit/text.h"

namespace veskaro::HistoryText {

namespace {

const QString kFinalPrefix = QStringLiteral("final: ");

// The on-device language model's line: earlier versions named it after the
// platform's model, and stored notes keep that name.
const QString kOnDeviceModelKey = QStringLiteral("apple");

enum Key { Raw, Engine, CloudSent, Cleared, Commands, Snippet, Rules, Mode, Claude, OnDevice, FormatterSkipped, Check, KeyCount };

// The header keys with their ": ", in the order the parser tries them.
const std::array<QString, KeyCount>& keyPrefixes()
{
    static const std::array<QString, KeyCount> k = {
        QStringLiteral("raw: "),   QStringLiteral("engine: "),  QStringLiteral("cloudsent: "),
        QStringLiteral("cleared: "), QStringLiteral("commands: "), QStringLiteral("snippet: "),
        QStringLiteral("rules: "), QStringLiteral("mode: "),    QStringLiteral("claude: "),
        kOnDeviceModelKey + QStringLiteral(": "), QStringLiteral("formatting: "), QStringLiteral("check: "),
    };
    return k;
}

std::optional<QString> present(const QString& value)
{
    QString t = text::trimmedWhitespaceAndNewlines(value);
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

QStringList splitTokens(QStringView list)
{
    QStringList out;
    for (QStringView piece : list.split(QLatin1Char(','))) {
        const QString t = text::trimmedWhitespaceAndNewlines(piece.toString());
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

} // namespace

QSet<QString> Parsed::cloudSentTokens() const
{
    if (!cloudSent)
        return {};
    const QStringList pieces = splitTokens(*cloudSent);
    return QSet<QString>(pieces.begin(), pieces.end());
}

bool Parsed::textIsCloud() const
{
    return claude.has_value() || cloudSentTokens().contains(claudeToken);
}

HistoryPrivacy Parsed::privacy() const
{
    const QSet<QString> tokens = cloudSentTokens();
    const bool audio = engine == kElevenLabsEngineRawValue || tokens.contains(scribeToken) || cloudEvidence.audio;
    const bool textSent = claude.has_value() || tokens.contains(claudeToken) || cloudEvidence.text;
    if (audio || textSent)
        return HistoryPrivacy::cloud(audio, textSent);
    if (engine == kOnDeviceEngineRawValue && finalText.has_value())
        return HistoryPrivacy::onDevice();
    return HistoryPrivacy::unknown();
}

Parsed parse(const QString& content)
{
    const QStringList lines = content.split(QLatin1Char('\n'));
    qsizetype finalLine = -1;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines[i].startsWith(kFinalPrefix)) {
            finalLine = i;
            break;
        }
    }
    const qsizetype headerEnd = finalLine >= 0 ? finalLine : lines.size();

    std::array<std::optional<QString>, KeyCount> values;
    int current = -1;
    const auto& prefixes = keyPrefixes();
    for (qsizetype i = 0; i < headerEnd; ++i) {
        const QString& line = lines[i];
        int matched = -1;
        for (int k = 0; k < KeyCount; ++k) {
            if (!values[k] && line.startsWith(prefixes[k])) {
                matched = k;
                break;
            }
        }
        if (matched >= 0) {
            values[matched] = line.mid(prefixes[matched].size());
            current = matched;
        } else if (current >= 0) {
            *values[current] += QLatin1Char('\n') + line;
        }
    }

    Parsed p;
    auto take = [&](Key k) { return values[k] ? present(*values[k]) : std::nullopt; };
    p.raw = take(Raw);
    p.engine = take(Engine);
    p.cloudSent = take(CloudSent);
    p.cleared = take(Cleared);
    p.commands = take(Commands);
    p.snippet = take(Snippet);
    p.rules = take(Rules);
    p.mode = take(Mode);
    p.claude = take(Claude);
    p.onDevice = take(OnDevice);
    p.formattingSkipped = take(FormatterSkipped);
    p.check = take(Check);
    if (finalLine >= 0) {
        QStringList finalLines = lines.mid(finalLine);
        finalLines.first() = finalLines.first().mid(kFinalPrefix.size());
        p.finalText = present(finalLines.join(QLatin1Char('\n')));
    }
    p.cloudEvidence = cloudEvidence(content);
    return p;
}

std::optional<QString> finalText(const QString& content)
{
    static const QString marker = QStringLiteral("\nfinal: ");
    const qsizetype at = content.lastIndexOf(marker);
    if (at >= 0)
        return present(content.mid(at + marker.size()));
    if (content.startsWith(kFinalPrefix))
        return present(content.mid(kFinalPrefix.size()));
    return present(content);
}

std::optional<QString> cloudSentLine(const QSet<QString>& tokens)
{
    QStringList ordered;
    if (tokens.contains(Parsed::scribeToken))
        ordered << Parsed::scribeToken;
    if (tokens.contains(Parsed::claudeToken))
        ordered << Parsed::claudeToken;
    QStringList others;
    for (const QString& t : tokens)
        if (t != Parsed::scribeToken && t != Parsed::claudeToken && !text::isBlank(t))
            others << t;
    std::sort(others.begin(), others.end(),
              [](const QString& a, const QString& b) { return text::compareScalars(a, b) < 0; });
    ordered << others;
    if (ordered.isEmpty())
        return std::nullopt;
    return QStringLiteral("cloudsent: ") + ordered.join(QLatin1Char(','));
}

std::optional<QString> cloudOnlyContent(const QString& engine, const QSet<QString>& cloudSent)
{
    const std::optional<QString> line = cloudSentLine(cloudSent);
    if (!line)
        return std::nullopt;
    return QStringLiteral("raw: \nengine: ") + engine + QLatin1Char('\n') + *line + QStringLiteral("\nfinal: \n");
}

Parsed::CloudEvidence cloudEvidence(const QString& content)
{
    static const QString engineKey = QStringLiteral("engine: ");
    static const QString cloudSentKey = QStringLiteral("cloudsent: ");
    static const QString claudeKey = QStringLiteral("claude: ");
    Parsed::CloudEvidence evidence;
    for (QStringView line : QStringView(content).split(QLatin1Char('\n'))) {
        if (line.startsWith(engineKey)) {
            if (text::trimmedWhitespaceAndNewlines(line.mid(engineKey.size()).toString()) == kElevenLabsEngineRawValue)
                evidence.audio = true;
        } else if (line.startsWith(cloudSentKey)) {
            for (const QString& token : splitTokens(line.mid(cloudSentKey.size()))) {
                if (token == Parsed::scribeToken)
                    evidence.audio = true;
                else if (token == Parsed::claudeToken)
                    evidence.text = true;
            }
        } else if (line.startsWith(claudeKey)) {
            if (!text::isBlank(line.mid(claudeKey.size()).toString()))
                evidence.text = true;
        }
    }
    return evidence;
}

QString compose(const Record& r)
{
    QString out;
    auto line = [&out](const QString& key, const QString& value) {
        out += key + QStringLiteral(": ") + value + QLatin1Char('\n');
    };
    line(QStringLiteral("raw"), r.raw);
    line(QStringLiteral("engine"), r.engine);
    if (r.check)
        line(QStringLiteral("check"), *r.check);
    if (const std::optional<QString> sent = cloudSentLine(r.cloudSent))
        out += *sent + QLatin1Char('\n');
    if (r.cleared != r.raw)
        line(QStringLiteral("cleared"), r.cleared);
    if (!r.commands.isEmpty())
        line(QStringLiteral("commands"), r.commands.join(QStringLiteral("\u3001")));
    if (r.snippet) {
        line(QStringLiteral("snippet"), *r.snippet);
    } else {
        line(QStringLiteral("rules"), r.rules);
        if (r.mode != QStringLiteral("standard"))
            line(QStringLiteral("mode"), r.mode);
        if (r.model == Record::Model::Claude)
            line(QStringLiteral("claude"), r.modelOutput);
        else if (r.model == Record::Model::OnDevice)
            line(kOnDeviceModelKey, r.modelOutput);
        if (r.formattingSkipped)
            line(QStringLiteral("formatting"), *r.formattingSkipped);
    }
    line(QStringLiteral("final"), r.finalText);
    return out;
}

QString sidecarPath(const QString& recordingPath)
{
    const qsizetype slash = recordingPath.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = recordingPath.lastIndexOf(QLatin1Char('.'));
    if (dot > slash + 1)
        return recordingPath.left(dot) + QStringLiteral(".txt");
    return recordingPath + QStringLiteral(".txt");
}

Expected<void, files::FileError> write(const QString& path, const QString& content)
{
    return files::writeAtomically(path, content.toUtf8(), 0600);
}

} // namespace veskaro::HistoryText
