// SPDX-License-Identifier: MIT
#include "app/history/history_view_state.h"

#include "core/kit/dates.h"

namespace veskaro::HistoryViewState {

QString emptyText(bool hasLoadedOnce)
{
    return hasLoadedOnce ? QStringLiteral("まだ録音履歴がありません") : QStringLiteral("読み込んでいます…");
}

QString countText(qsizetype shown)
{
    return QString::number(shown) + QStringLiteral(" 件を表示（最新") + QString::number(HistoryModel::kLoadLimit)
        + QStringLiteral("件まで・新しい順）");
}

QString dateText(const QDateTime& date)
{
    return dates::formatSkeletonInProgramLanguage(date, kDateSkeleton);
}

bool rowTextIsPlaceholder(const HistoryModel::Entry& entry)
{
    return !entry.text.has_value();
}

QString rowText(const HistoryModel::Entry& entry)
{
    if (entry.text)
        return *entry.text;
    if (entry.failure)
        return QStringLiteral("（テキストなし — 認識できませんでした: ") + *entry.failure + QStringLiteral("）");
    return QStringLiteral("（テキストなし — 無音・取り消し・認識失敗などで挿入されなかった録音）");
}

QList<Button> rowButtons(const HistoryModel::Entry& entry, const QString& playingID, const QString& recognizing,
                         bool inUse)
{
    QList<Button> out;
    // A recording that left no text can be recognised again, with the engine
    // chosen now: one whose recognition failed, and one the program never
    // got to recognise (it was ended mid-recording, by SIGTERM or a crash);
    // so can one whose text the recogniser kept although its own check
    // failed it. The one being recognised again is in use until that ends,
    // and says so.
    const bool recognizingThis = !recognizing.isEmpty() && recognizing == entry.audioPath;
    if ((!entry.text || entry.check) && !entry.audioPath.isEmpty() && (!inUse || recognizingThis)) {
        const bool running = !recognizing.isEmpty();
        out.append({Action::RecognizeAgain, QStringLiteral("view-refresh"),
                    recognizingThis
                        ? QStringLiteral("再認識しています…")
                        : QStringLiteral("いまの認識エンジンでもう一度認識し、テキストをクリップボードと履歴に入れます"),
                    QStringLiteral("再認識"), !running});
    }
    if (!entry.audioPath.isEmpty()) {
        const bool playing = !playingID.isEmpty() && playingID == entry.id;
        out.append({Action::Play, playing ? QStringLiteral("media-playback-stop") : QStringLiteral("media-playback-start"),
                    playing ? QStringLiteral("停止") : QStringLiteral("録音を再生")});
    }
    if (entry.text)
        out.append({Action::Copy, QStringLiteral("edit-copy"), QStringLiteral("テキストをコピー")});
    out.append({Action::Reveal, QStringLiteral("folder"), QStringLiteral("ファイルマネージャで表示")});
    // The recogniser still reads the recording until the text is written.
    out.append({Action::Delete, QStringLiteral("user-trash"), inUse ? kDeleteInUseText : kDeleteText, {}, !inUse});
    return out;
}

} // namespace veskaro::HistoryViewState
