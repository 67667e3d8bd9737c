// SPDX-License-Identifier: MIT
// The model behind the correction-learner window: the text of the latest
// dictation and the user's corrected copy, the misrecognition pairs the
// learner finds between them, the user's choice among them, and the
// registration of the chosen pairs as plain replacement rules.
//
//   "今日はベスカロで入力" corrected to "今日はVeskaroで入力"
//   → candidate ベスカロ → Veskaro → rule added, comment "学習 2025-06-01"
//
// A learned rule that matches a rule the user switched off switches it on
// again (the message says the error is fixed from now on), and a comment the
// user wrote on a matching rule stays. A failed registration ends on its own
// heading, never under the success one. Nothing is kept on disk here: the
// rules go through the user dictionary's merge.
#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include "core/dictionary/user_dictionary.h"
#include "core/history/history_record.h"
#include "core/kit/clock.h"
#include "core/learning/correction_learner.h"

namespace veskaro {

class CorrectionLearnerModel final : public QObject {
    Q_OBJECT
public:
    enum class Phase { Done, Editing, Extracting, Choosing };

    struct Candidate {
        QUuid id;
        QString wrong;
        QString right;
        bool selected = true;
        bool operator==(const Candidate&) const = default;
    };

    // The end of a registration: its message, and whether it failed.
    struct Outcome {
        QString message;
        bool failed = false;
        bool operator==(const Outcome&) const = default;
    };

    // `historyFolder` is read in the background on every begin().
    CorrectionLearnerModel(Clock& clock, UserDictionary dictionary, std::shared_ptr<const CorrectionLearner> learner,
                           QString historyFolder, QObject* parent = nullptr);

    // Starts over on the latest dictation (empty when there is none).
    void begin(const QString& text);
    [[nodiscard]] bool hasChanges() const;
    // Starts an extraction on the texts as they are now; nothing without changes.
    void extract(bool allowCloud);
    // Registers the selected candidates; nothing when none is selected.
    void registerSelected();
    // "戻る": the editor again, with the text and the candidates kept.
    void back();

    void setCorrectedText(const QString& text);
    void setSelected(const QUuid& id, bool selected);

    [[nodiscard]] const QString& originalText() const { return m_originalText; }
    [[nodiscard]] const QString& correctedText() const { return m_correctedText; }
    [[nodiscard]] const QList<Candidate>& candidates() const { return m_candidates; }
    [[nodiscard]] bool anySelected() const;
    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] bool keptOriginalWording() const { return m_keptOriginalWording; }
    // Set in the Done phase.
    [[nodiscard]] const std::optional<Outcome>& outcome() const { return m_outcome; }
    [[nodiscard]] const QList<HistoryRecord>& historyRecords() const { return m_historyRecords; }

    // "学習 2025-06-01": today in the user's time zone.
    [[nodiscard]] static QString learnedOnLabel(const QDateTime& now);
    // The success message for a merge's counts and the matching recordings.
    [[nodiscard]] static QString summary(const UserDictionary::ImportResult& result, int matchingRecordings);
    // Recordings whose recognised text holds one of the wrong forms (those of
    // more than one character).
    [[nodiscard]] static int matchingRecordings(const QList<HistoryRecord>& records, const QStringList& wrongForms);

Q_SIGNALS:
    void changed();
    void historyLoaded();

private:
    static QCoro::Task<void> runExtraction(QPointer<CorrectionLearnerModel> self,
                                           std::shared_ptr<const CorrectionLearner> learner, quint64 generation,
                                           QString original, QString corrected, bool allowCloud);
    void applyPairs(quint64 generation, const QList<CorrectionLearner::Pair>& pairs, const QString& original,
                    const QString& corrected);
    void loadHistory();

    Clock& m_clock;
    UserDictionary m_dictionary;
    std::shared_ptr<const CorrectionLearner> m_learner;
    QString m_historyFolder;

    QString m_originalText;
    QString m_correctedText;
    QList<Candidate> m_candidates;
    Phase m_phase = Phase::Editing;
    bool m_keptOriginalWording = false;
    std::optional<Outcome> m_outcome;
    QList<HistoryRecord> m_historyRecords;
    // A begin() or a newer extraction makes an older extraction's answer stale.
    quint64 m_generation = 0;
};

} // namespace veskaro
