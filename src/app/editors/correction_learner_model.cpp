// SPDX-License-Identifier: MIT
#include "app/editors/correction_learner_model.h"

#include "app/controller/background_result.h"
#include "core/history/history_record_loader.h"
#include "core/kit/text.h"

namespace veskaro {

namespace {

// Takes a dictated text and its corrected copy through extraction, choice and registration.
// begin() resets the state and reloads the history, extract() starts a coroutine whose answer
// returns through applyPairs(), and registerSelected() merges the chosen pairs into the user
// dictionary and sets the outcome. A generation counter ties an answer to the texts it was asked
// for. The history serves the count of past recordings in the success message.
const QString kLearnedPrefix = QStringLiteral("学習 ");

// A comment the learner wrote itself ("学習 2025-06-01") may be renewed; any
// other comment is the user's.
bool isLearnedOnLabel(const std::optional<QString>& comment)
{
    // A rule without a comment has nothing of the user's to lose, so it counts as renewable too.
    return !comment || comment->isEmpty() || comment->startsWith(kLearnedPrefix);
}

} // namespace

CorrectionLearnerModel::CorrectionLearnerModel(Clock& clock, UserDictionary dictionary,
                                               std::shared_ptr<const CorrectionLearner> learner, QString historyFolder,
                                               QObject* parent)
    : QObject(parent), m_clock(clock), m_dictionary(std::move(dictionary)), m_learner(std::move(learner)),
      m_historyFolder(std::move(historyFolder))
{
}

void CorrectionLearnerModel::begin(const QString& text)
{
    // Raised first, so that an extraction still running for the previous text can no longer fill
    // the candidates.
    ++m_generation;
    m_originalText = text;
    m_correctedText = text;
    m_candidates.clear();
    m_keptOriginalWording = false;
    m_phase = Phase::Editing;
    m_outcome.reset();
    Q_EMIT changed();
    loadHistory();
}

void CorrectionLearnerModel::loadHistory()
{
    // The folder is copied into the job, so the background work reads no member. Until the answer
    // arrives m_historyRecords holds the earlier list, and a registration made by then counts
    // matches in that one.
    runInBackground(
        this, [folder = m_historyFolder] { return HistoryRecordLoader::load(folder); },
        [this](const QList<HistoryRecord>& records) {
            m_historyRecords = records;
            Q_EMIT historyLoaded();
        });
}

bool CorrectionLearnerModel::hasChanges() const
{
    // A copy emptied down to spaces or newlines is no correction, so there is nothing to extract
    // from it.
    return m_correctedText != m_originalText && !text::trimmedWhitespaceAndNewlines(m_correctedText).isEmpty();
}

bool CorrectionLearnerModel::anySelected() const
{
    return std::any_of(m_candidates.cbegin(), m_candidates.cend(), [](const Candidate& c) { return c.selected; });
}

void CorrectionLearnerModel::setCorrectedText(const QString& text)
{
    // Stops a view that writes its text back on changed() from going round in circles.
    if (text == m_correctedText)
        return;
    m_correctedText = text;
    Q_EMIT changed();
}

void CorrectionLearnerModel::setSelected(const QUuid& id, bool selected)
{
    for (Candidate& candidate : m_candidates)
        if (candidate.id == id && candidate.selected != selected) {
            candidate.selected = selected;
            Q_EMIT changed();
        }
}

void CorrectionLearnerModel::back()
{
    m_phase = Phase::Editing;
    Q_EMIT changed();
}

void CorrectionLearnerModel::extract(bool allowCloud)
{
    if (!hasChanges())
        return;
    // Set before the coroutine starts: it runs at once up to its first suspension, and an answer
    // that is ready by then moves the phase on to Choosing inside the call below.
    m_phase = Phase::Extracting;
    Q_EMIT changed();
    // The task is not awaited; dropping it leaves the coroutine running. The increment makes older
    // answers stale and gives this request its own number in one step.
    [[maybe_unused]] auto running =
        runExtraction(QPointer<CorrectionLearnerModel>(this), m_learner, ++m_generation, m_originalText,
                      m_correctedText, allowCloud);
}

// Static and with parameters by value, because the coroutine may resume after the model is gone:
// the copies live in its frame, where references or `this` could dangle. `self` must be tested
// after the co_await, not before it.
QCoro::Task<void> CorrectionLearnerModel::runExtraction(QPointer<CorrectionLearnerModel> self,
                                                        std::shared_ptr<const CorrectionLearner> learner,
                                                        quint64 generation, QString original, QString corrected,
                                                        bool allowCloud)
{
    // `learner` keeps the learner alive for the whole request, even when the window closes.
    const QList<CorrectionLearner::Pair> pairs = co_await learner->extractPairs(original, corrected, allowCloud);
    if (self)
        self->applyPairs(generation, pairs, original, corrected);
}

void CorrectionLearnerModel::applyPairs(quint64 generation, const QList<CorrectionLearner::Pair>& pairs,
                                        const QString& original, const QString& corrected)
{
    // For example, begin() sets 1 and extract() sends 2; if begin() then makes it 3, the answer
    // carrying 2 is dropped.
    if (generation != m_generation)
        return; // the window started over meanwhile
    m_candidates.clear();
    for (const CorrectionLearner::Pair& pair : pairs)
        m_candidates.append(Candidate{QUuid::createUuid(), pair.wrong, pair.right, true});
    // Asked only when no pair was found, so an empty list can be told apart from a correction that
    // kept the original wording.
    m_keptOriginalWording = pairs.isEmpty() && CorrectionLearner::keepsOriginalWording(original, corrected);
    m_phase = Phase::Choosing;
    Q_EMIT changed();
}

QString CorrectionLearnerModel::learnedOnLabel(const QDateTime& now)
{
    // The local date can differ from the UTC one: 2025-05-31 16:00 UTC gives "学習 2025-06-01" at
    // UTC+9.
    return kLearnedPrefix + now.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString CorrectionLearnerModel::summary(const UserDictionary::ImportResult& result, int matching)
{
    // With 2 added and 1 updated the first sentence reads "2 件を登録しました、1 件を更新しました"; with both at
    // zero it says that everything was registered already.
    QStringList parts;
    if (result.addedRules >= 1)
        parts.append(QString::number(result.addedRules) + QStringLiteral(" 件を登録しました"));
    if (result.updatedRules >= 1)
        parts.append(QString::number(result.updatedRules) + QStringLiteral(" 件を更新しました"));
    QString message = parts.isEmpty() ? QStringLiteral("すべて登録済みでした") : parts.join(QStringLiteral("、"));
    message += QStringLiteral("。今後この誤認識は自動で直ります。");
    if (matching >= 1)
        message += QStringLiteral("\n過去の録音でも同じ誤認識が ") + QString::number(matching) +
                   QStringLiteral(" 件見つかりました（すべて今後は自動修正）。");
    return message;
}

int CorrectionLearnerModel::matchingRecordings(const QList<HistoryRecord>& records, const QStringList& wrongForms)
{
    // A single character would turn up in unrelated recordings and inflate the count, so such
    // forms are left out. A recording counts once, however many forms it holds.
    QStringList forms;
    for (const QString& form : wrongForms)
        if (text::characterCount(form) > 1)
            forms.append(form);
    if (forms.isEmpty())
        return 0;
    int count = 0;
    for (const HistoryRecord& record : records) {
        if (!record.raw)
            continue;
        if (std::any_of(forms.cbegin(), forms.cend(), [&](const QString& f) { return record.raw->contains(f); }))
            ++count;
    }
    return count;
}

void CorrectionLearnerModel::registerSelected()
{
    QList<Candidate> chosen;
    for (const Candidate& candidate : m_candidates)
        if (candidate.selected)
            chosen.append(candidate);
    if (chosen.isEmpty())
        return;

    const QDateTime now = m_clock.now();
    const QString label = learnedOnLabel(now);
    // Plain rules as stored now, by pattern: a comment the user wrote there stays.
    QHash<QString, std::optional<QString>> storedComments;
    // Regex rules are skipped, since their pattern is not a literal wrong form. If a pattern
    // occurs twice, the first rule's comment counts.
    for (const UserDictionary::Rule& rule : m_dictionary.load().rules)
        if (!rule.isRegexRule() && !storedComments.contains(rule.pattern))
            storedComments.insert(rule.pattern, rule.comment);

    UserDictionary::File learned{{}, std::nullopt, std::nullopt};
    QStringList wrongForms;
    // A stored comment such as "社名" sends no comment, which leaves the user's in place; "学習
    // 2025-05-01", an empty comment or a new pattern sends today's label.
    for (const Candidate& candidate : chosen) {
        const auto stored = storedComments.constFind(candidate.wrong);
        const bool userComment = stored != storedComments.cend() && !isLearnedOnLabel(*stored);
        // Explicitly on: a rule the user had switched off must apply from now on, as the message promises.
        learned.rules.append(UserDictionary::Rule{candidate.wrong, candidate.right, std::nullopt,
                                                  userComment ? std::nullopt : std::optional<QString>(label), true,
                                                  std::nullopt, now});
        wrongForms.append(candidate.wrong);
    }

    // The label, the rules and the merge share one `now`, so their dates agree even around
    // midnight.
    auto merged = m_dictionary.merge(learned, now);
    if (!merged) {
        m_outcome = Outcome{QStringLiteral("登録に失敗しました: ") + merged.error().description(), true};
    } else {
        m_outcome = Outcome{summary(*merged, matchingRecordings(m_historyRecords, wrongForms)), false};
    }
    // A failure ends in Done as well; m_outcome tells the two apart and is set before changed(),
    // so listeners find it ready.
    m_phase = Phase::Done;
    Q_EMIT changed();
}

} // namespace veskaro
