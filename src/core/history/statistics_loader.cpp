// SPDX-License-Identifier: MIT
#include "core/history/statistics_loader.h"

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QHash>
#include <QStringList>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentMap>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/dictionary/compiled_dictionary.h"
#include "core/history/history_file_name.h"
#include "core/history/history_folder.h"
#include "core/history/history_text.h"
#include "core/history/wav_layout.h"
#include "core/kit/files.h"
#include "core/kit/text.h"
#include "core/kit/word_breaks.h"

namespace veskaro::HistoryStatsLoader {

namespace {

struct Group {
    QString base;
    QString wav;
    QString txt;
    QStringList listed; // every file of the base, a replaced one too ("X.wav" and "X.WAV")
};

struct Measured {
    HistoryStatsEntry entry; // without its rule hits
    QString ruleText;        // the text the rule hits are counted in
};

// The latest modification time of the files listed under the group's base.
QDateTime latestModification(const Group& g)
{
    QDateTime latest = HistoryFolder::distantPast();
    for (const QString& path : g.listed) {
        const std::optional<QDateTime> t = HistoryFolder::modifiedAt(path);
        if (t && *t > latest)
            latest = *t;
    }
    return latest;
}

std::optional<Measured> measure(const Group& g, const QTimeZone& localZone);

} // namespace

namespace {

std::optional<Measured> measure(const Group& g, const QTimeZone& localZone)
{
    if (g.txt.isEmpty())
        return std::nullopt; // a recording without a sidecar is not counted
    const auto bytes = files::readAll(g.txt);
    if (!bytes)
        return std::nullopt;
    const std::optional<QString> content = text::decodeUtf8Strict(*bytes);
    if (!content)
        return std::nullopt;
    const HistoryText::Parsed parsed = HistoryText::parse(*content);
    const QString finalText = parsed.finalText.value_or(QString());
    const HistoryPrivacy privacy = parsed.privacy();
    // An empty text counts only when the sidecar shows that something went
    // to a cloud service.
    if (finalText.isEmpty() && !privacy.isCloud())
        return std::nullopt;

    Measured m;
    HistoryStatsEntry& e = m.entry;
    std::optional<QDateTime> date = HistoryFileName::parseDate(g.base, localZone);
    e.date = date ? *date : latestModification(g);
    e.chars = text::characterCount(finalText);
    e.words = wordCount(finalText);
    if (!g.wav.isEmpty())
        e.speechSeconds = recordingSeconds(g.wav);
    e.privacy = privacy;
    e.mode = parsed.mode.value_or(QStringLiteral("standard"));
    e.isSnippet = parsed.isSnippet();
    e.engine = parsed.engine.value_or(HistoryStatsEntry::unknownEngine);
    m.ruleText = parsed.raw.value_or(finalText);
    return m;
}

} // namespace

qint64 wordCount(const QString& text)
{
    icu::BreakIterator* it = wordbreaks::japaneseWordIterator();
    if (!it || text.isEmpty())
        return 0;
    // Aliases the QString's buffer, which outlives the iteration.
    const icu::UnicodeString unicode(false, reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    it->setText(unicode);
    qint64 words = 0;
    it->first();
    while (it->next() != icu::BreakIterator::DONE)
        if (it->getRuleStatus() >= UBRK_WORD_NONE_LIMIT)
            ++words;
    return words;
}

std::optional<double> recordingSeconds(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st{};
    QByteArray head;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        head.resize(qsizetype(qMin<qint64>(st.st_size, WavLayout::kHeadBytes)));
        const ssize_t n = ::pread(fd, head.data(), size_t(head.size()), 0);
        head.truncate(n < 0 ? 0 : qsizetype(n));
    }
    ::close(fd);
    const std::optional<WavLayout> layout = WavLayout::parse(head);
    if (!layout || layout->sampleRate == 0)
        return std::nullopt;
    // A recording cut short declares less (often 0 bytes) or more than it
    // holds; count only the audio that is really there.
    const qint64 present = qMax<qint64>(0, qint64(st.st_size) - layout->dataOffset);
    const qint64 bytes = qMin<qint64>(layout->declaredDataSize, present);
    const qint64 frames = bytes / layout->blockAlign;
    return double(frames) / double(layout->sampleRate);
}

std::vector<HistoryStatsEntry> loadEntries(const QString& folder, const RuleHitCounter& countRuleHits)
{
    std::vector<HistoryStatsEntry> entries;
    // Only names at first: a file's date is needed only when its base name
    // holds none.
    const auto items = HistoryFolder::list(folder, HistoryFolder::Attributes::Skip);
    if (!items)
        return entries;

    QHash<QString, qsizetype> index;
    std::vector<Group> groups;
    for (const HistoryFolder::Item& item : *items) {
        const bool isWav = item.lowerExtension == QStringLiteral("wav");
        if (!isWav && item.lowerExtension != QStringLiteral("txt"))
            continue;
        auto found = index.constFind(item.baseName);
        if (found == index.cend()) {
            found = index.insert(item.baseName, qsizetype(groups.size()));
            groups.push_back({item.baseName, QString(), QString(), {}});
        }
        Group& g = groups[size_t(*found)];
        const QString file = HistoryFolder::filePath(folder, item.name);
        (isWav ? g.wav : g.txt) = file;
        g.listed << file;
    }

    // Reading and measuring the dictations is independent file and ICU work:
    // it runs on every core. Rule hits are counted afterwards on this thread,
    // since the counter need not be thread-safe.
    const QTimeZone localZone = QTimeZone::systemTimeZone();
    const QList<std::optional<Measured>> measured = QtConcurrent::blockingMapped<QList<std::optional<Measured>>>(
        groups, [&localZone](const Group& g) { return measure(g, localZone); });

    entries.reserve(size_t(measured.size()));
    for (const std::optional<Measured>& m : measured) {
        if (!m)
            continue;
        HistoryStatsEntry e = m->entry;
        e.ruleHits = m->ruleText.isEmpty() || !countRuleHits ? 0 : countRuleHits(m->ruleText);
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<HistoryStatsEntry> loadEntries(const QList<UserDictionary::Rule>& rules, RegexGuard& guard)
{
    const CompiledDictionary compiled(rules, guard);
    return loadEntries(HistoryFolder::path(),
                       [&compiled](const QString& text) { return qint64(compiled.matchCount(text)); });
}

} // namespace veskaro::HistoryStatsLoader
