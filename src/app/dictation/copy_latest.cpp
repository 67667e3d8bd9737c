// SPDX-License-Identifier: MIT
#include "app/dictation/copy_latest.h"

#include <QPointer>
#include <QtConcurrent>

#include <QCoroFuture>

#include "app/history/history_model.h"
#include "core/history/history_text.h"
#include "core/kit/files.h"
#include "core/kit/text.h"

namespace veskaro::CopyLatest {

namespace {

// Searches the history folder for the newest usable text, writes it to the clipboard and words the
// result for two places. A key press goes through copyAndNotify, which ends in a panel notice;
// opening the history window goes through copyForHistoryOpenIfEnabled, which leaves a note behind
// a change signal. Both await copy, whose search runs on a pool thread while the clipboard write
// follows the await. Since the copier may be destroyed during an await, its members are touched
// again only after a QPointer check.
const QString kClipboardKeptNote = QStringLiteral("コピー中の画像やファイルを守るため、クリップボードはそのままにしました");

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

// Walks the groups in the order newestGroups gives and returns the first usable text. A group
// without a text file, with an unreadable one, with invalid UTF-8 or with no final text is passed
// over, so one bad entry does not hide an older good one.
std::optional<QString> latestHistoryText(const QString& historyFolder)
{
    const auto groups = HistoryModel::newestGroups(historyFolder);
    int looked = 0;
    for (const auto& group : groups) {
        // Skipped groups count too: if the first 50 yield nothing, the 51st is not read and the
        // result is empty.
        if (looked++ >= kSearchedRecordings)
            break;
        if (group.txt.isEmpty())
            continue;
        const auto bytes = files::readAll(group.txt);
        if (!bytes)
            continue;
        const auto content = text::decodeUtf8Strict(*bytes);
        if (!content)
            continue;
        if (auto final = HistoryText::finalText(*content); final && !final->isEmpty())
            return final;
    }
    return std::nullopt;
}

QString copyLatestPreview(const QString& text, int limit)
{
    QStringList pieces;
    QString current;
    for (const QChar c : text) {
        if (isLineBreak(c)) {
            // Empty pieces are dropped, so "a\r\n\r\nb" becomes "a b"; a line holding only spaces
            // is kept.
            if (!current.isEmpty())
                pieces << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        pieces << current;
    const QString joined = pieces.join(QLatin1Char(' '));
    if (text::characterCount(joined) <= limit)
        return joined;
    // The ellipsis comes on top of the limit: with 12, a 13-character text shows 12 characters and
    // "…".
    return text::prefixCharacters(joined, limit) + QStringLiteral("…");
}

QString copyLatestNotice(const CopyLatestOutcome& outcome)
{
    if (const auto* copied = std::get_if<Copied>(&outcome)) {
        // The key has three states: unset means Ctrl+V, a name is shown as it is, and an empty
        // string says that no key pastes here.
        const QString how = copied->pasteKey && copied->pasteKey->isEmpty()
            ? QStringLiteral("この端末にはキーで貼れません")
            : copied->pasteKey.value_or(QStringLiteral("Ctrl+V")) + QStringLiteral(" で貼れます");
        return QStringLiteral("「") + copyLatestPreview(copied->text, kPreviewLimit) + QStringLiteral("」をコピーしました（")
            + how + QStringLiteral("）");
    }
    if (std::holds_alternative<NothingToCopy>(outcome))
        return QStringLiteral("コピーできる履歴の文字がありません");
    if (std::holds_alternative<ClipboardKept>(outcome))
        return kClipboardKeptNote;
    return QStringLiteral("クリップボードに書き込めませんでした");
}

QString copyLatestHistoryWindowNote(const CopyLatestOutcome& outcome)
{
    if (const auto* copied = std::get_if<Copied>(&outcome))
        return QStringLiteral("いちばん新しい文字「") + copyLatestPreview(copied->text, kPreviewLimit) +
               QStringLiteral("」をクリップボードに入れました（Ctrl+V で貼れます）");
    if (std::holds_alternative<NothingToCopy>(outcome))
        return QStringLiteral("クリップボードに入れられる文字がありませんでした");
    if (std::holds_alternative<ClipboardKept>(outcome))
        return kClipboardKeptNote;
    return QStringLiteral("クリップボードに書き込めませんでした");
}

} // namespace veskaro::CopyLatest

namespace veskaro {

LatestTextCopier::LatestTextCopier(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
}

QCoro::Task<CopyLatest::CopyLatestOutcome> LatestTextCopier::copy(TextInserter::ClipboardWriteIntent intent)
{
    QPointer<LatestTextCopier> self(this);
    // The worker gets its own copy of the folder, so it never reaches into a copier that may be
    // gone by then.
    const QString folder = m_services.historyFolder;
    // Awaited through a named future: g++ 12 may destroy an awaited temporary twice.
    QFuture<std::optional<QString>> search =
        QtConcurrent::run([folder] { return CopyLatest::latestHistoryText(folder); });
    const std::optional<QString> found = co_await search;
    if (!self)
        co_return CopyLatest::ClipboardWriteFailed{};
    if (!found)
        co_return CopyLatest::NothingToCopy{};
    if (!m_services.pasteboard)
        co_return CopyLatest::ClipboardWriteFailed{};
    switch (TextInserter::writeToClipboard(*found, intent, *m_services.pasteboard)) {
    // The paste key stays unset here; copyAndNotify fills it in for the panel.
    case TextInserter::ClipboardWriteResult::Wrote: co_return CopyLatest::Copied{*found};
    case TextInserter::ClipboardWriteResult::RefusedToProtect: co_return CopyLatest::ClipboardKept{};
    case TextInserter::ClipboardWriteResult::Failed: break;
    }
    co_return CopyLatest::ClipboardWriteFailed{};
}

QCoro::Task<void> LatestTextCopier::copyAndNotify()
{
    // A missing callback counts as not recording. The lambda reads this, so after an await it may
    // run only once self has been checked.
    const auto recording = [this] { return m_services.isRecording && m_services.isRecording(); };
    if (recording())
        co_return;
    QPointer<LatestTextCopier> self(this);
    auto copying =
        m_keyFlight.run([this] { return copy(TextInserter::ClipboardWriteIntent::UserAskedToCopy); });
    std::optional<CopyLatest::CopyLatestOutcome> outcome = co_await std::move(copying);
    // A recording that began meanwhile owns the panel.
    if (!self || !outcome || recording())
        co_return;
    // Pasted where the user is: a terminal takes Ctrl+V as a character.
    if (auto* copied = std::get_if<CopyLatest::Copied>(&*outcome); copied && m_services.pasteKeyInFront)
        copied->pasteKey = m_services.pasteKeyInFront(copied->text);
    if (m_services.showNotice)
        m_services.showNotice(CopyLatest::copyLatestNotice(*outcome), std::holds_alternative<CopyLatest::Copied>(*outcome));
}

QCoro::Task<void> LatestTextCopier::copyForHistoryOpenIfEnabled()
{
    // Every opening drops the note of an earlier one, also with the setting off.
    const int generation = ++m_historyOpenGeneration;
    if (m_historyOpenNote) {
        m_historyOpenNote.reset();
        Q_EMIT historyOpenNoteChanged();
    }
    if (!m_services.copyOnHistoryOpen || !m_services.copyOnHistoryOpen())
        co_return;
    QPointer<LatestTextCopier> self(this);
    // Nobody asked for this copy: an image or files on the clipboard are kept.
    auto copying = copy(TextInserter::ClipboardWriteIntent::FallbackFromAnotherAction);
    const CopyLatest::CopyLatestOutcome outcome = co_await std::move(copying);
    // If the window opens again during a search, the counter goes from 1 to 2 and the first run
    // stops here, leaving the note to the second. Its clipboard write has already happened and
    // stays.
    if (!self || m_historyOpenGeneration != generation)
        co_return;
    m_historyOpenNote = CopyLatest::copyLatestHistoryWindowNote(outcome);
    Q_EMIT historyOpenNoteChanged();
}

// Raising the counter makes a copy still in progress fail its generation check, so it cannot set a
// note after the reset. The signal goes out even when there was no note.
void LatestTextCopier::historyWindowClosed()
{
    ++m_historyOpenGeneration;
    m_historyOpenNote.reset();
    Q_EMIT historyOpenNoteChanged();
}

} // namespace veskaro
