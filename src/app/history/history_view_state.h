// SPDX-License-Identifier: MIT
// What the history window shows for the model's state: the empty-list text,
// the count line, the row date and text, and which buttons a row offers with
// their icons and tooltips. Pure functions of the model's values.
#pragma once

#include <QList>
#include <QString>

#include "app/history/history_model.h"

namespace veskaro::HistoryViewState {

// Row dates: the locale's abbreviated date and its time with seconds.
inline const QString kDateSkeleton = QStringLiteral("yMMMdjmmss");

[[nodiscard]] QString emptyText(bool hasLoadedOnce);
// "12 件を表示（最新200件まで・新しい順）"
[[nodiscard]] QString countText(qsizetype shown);
[[nodiscard]] QString dateText(const QDateTime& date);
[[nodiscard]] QString rowText(const HistoryModel::Entry& entry);
[[nodiscard]] bool rowTextIsPlaceholder(const HistoryModel::Entry& entry);

enum class Action { Play, Copy, Reveal, Delete, RecognizeAgain };
struct Button {
    Action action;
    QString symbol;  // the icon's name in the desktop's icon theme
    QString tooltip;
    QString label = {}; // shown beside the icon; empty: the icon alone
    bool enabled = true;
    bool operator==(const Button&) const = default;
};
// In the order they stand in the row. `recognizing`: the recording being
// recognised again now, if any; `inUse`: the entry's dictation is still
// writing or recognising its recording, so there is nothing to recognise
// again yet, and it cannot be deleted until the dictation is done.
[[nodiscard]] QList<Button> rowButtons(const HistoryModel::Entry& entry, const QString& playingID,
                                       const QString& recognizing = {}, bool inUse = false);
inline const QString kDeleteText = QStringLiteral("この履歴（音声とテキスト）を削除");
inline const QString kDeleteInUseText = QStringLiteral("録音と認識が終わるまで、この履歴は削除できません");

inline const QString kBadgeNote = QStringLiteral(
    "バッジは、その録音をしたときに外へ出たものだけを示します（あとから「直近の入力を修正して学習」など別の操作で送られた分は含みません）。");

} // namespace veskaro::HistoryViewState
