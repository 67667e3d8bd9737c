// SPDX-License-Identifier: MIT
#include "core/history/statistics_loader.h"

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QHash>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/history/history_file_name.h"
#include "core/history/history_folder.h"
#include "core/history/history_text.h"
#include "core/history/wav_layout.h"
#include "core/kit/files.h"
#include "core/kit/text.h"

namespace veskaro::HistoryStatsLoader {

namespace {

struct Group {
    QString wav;
    QString txt;
    QDateTime mtime = HistoryFolder::distantPast();
};

// Building a word iterator loads ICU's dictionaries; one per thread is kept.
icu::BreakIterator* wordIterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale("ja"), status));
        if (U_FAILURE(status))
            it.reset();
        return it;
    }();
    return iterator.get();
}

} // namespace

qint64 wordCount(const QString& text)
{
    icu::BreakIterator* it = wordIterator();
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
    const auto items = HistoryFolder::list(folder);
    if (!items)
        return entries;

    QHash<QString, Group> groups;
    for (const HistoryFolder::Item& item : *items) {
        const bool isWav = item.lowerExtension == QStringLiteral("wav");
        if (!isWav && item.lowerExtension != QStringLiteral("txt"))
            continue;
        Group& g = groups[item.baseName];
        (isWav ? g.wav : g.txt) = HistoryFolder::filePath(folder, item.name);
        const QDateTime modified = item.modifiedAt.value_or(HistoryFolder::distantPast());
        if (modified > g.mtime)
            g.mtime = modified;
    }

    entries.reserve(size_t(groups.size()));
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        const Group& g = it.value();
        if (g.txt.isEmpty())
            continue;
        const auto bytes = files::readAll(g.txt);
        if (!bytes)
            continue;
        const std::optional<QString> content = text::decodeUtf8Strict(*bytes);
        if (!content)
            continue;
        const HistoryText::Parsed parsed = HistoryText::parse(*content);
        const QString finalText = parsed.finalText.value_or(QString());
        const HistoryPrivacy privacy = parsed.privacy();
        if (finalText.isEmpty() && !privacy.isCloud())
            continue;

        HistoryStatsEntry e;
        e.date = HistoryFileName::parseDate(it.key()).value_or(g.mtime);
        e.chars = text::characterCount(finalText);
        e.words = wordCount(finalText);
        if (!g.wav.isEmpty())
            e.speechSeconds = recordingSeconds(g.wav);
        e.privacy = privacy;
        const QString counted = parsed.raw.value_or(finalText);
        e.ruleHits = counted.isEmpty() || !countRuleHits ? 0 : countRuleHits(counted);
        e.mode = parsed.mode.value_or(QStringLiteral("standard"));
        e.isSnippet = parsed.isSnippet();
        e.engine = parsed.engine.value_or(HistoryStatsEntry::unknownEngine);
        entries.push_back(std::move(e));
    }
    return entries;
}

} // namespace veskaro::HistoryStatsLoader
