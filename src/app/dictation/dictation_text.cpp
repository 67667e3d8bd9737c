// SPDX-License-Identifier: MIT
#include "app/dictation/dictation_text.h"

#include <QDir>
#include <QPointer>

#include "app/dictation/session_report_texts.h"
#include "app/dictation/time_limits.h"
#include "core/dictionary/compiled_dictionary.h"
#include "core/formatting/claude_formatter.h"
#include "core/formatting/formatting_step.h"
#include "core/history/history_text.h"
#include "core/shell/diagnostic_log.h"
#include "core/text/dictation_text_chain.h"
#include "core/text/emoji_palette_trigger.h"

namespace veskaro {

// Turns recognised speech into the text to insert. run() has chainFor build the settings and
// callbacks, beforeFormatting apply the commands, snippets and rules, planFormatting decide on a
// formatter, and the chain's finish step complete the text; withoutFormatting takes the same path
// with no formatter and no waiting. The callbacks leave the snippet trigger and the mode in shared
// slots, which hold their final values only after the prepare step. Between dictations the object
// remembers broken files and the last skip reason told, so that the user is not told the same
// thing each time.
DictationText::DictationText(DictationSources sources, Dependencies dependencies, QObject* parent)
    : QObject(parent), m_sources(sources), m_deps(std::move(dependencies))
{
}

FormattingContext DictationText::formattingContext(const DictationChoices& choices) const
{
    FormattingContext context;
    context.contextWords = m_sources.userDictionary.contextWords();
    // May be empty; the context then carries no screen text and no homonym anchors, while the
    // dictionary words and the mode still apply.
    const auto& screen = choices.screenContext;
    context.screenContext = screen ? std::optional<QString>(screen->promptText()) : std::nullopt;
    context.mode = choices.mode;
    context.normalizeDigits = m_sources.settings.normalizeDigits();
    context.homonymAnchors = screen ? screen->anchors : QStringList();
    return context;
}

void DictationText::switchFormatMode(FormatMode mode)
{
    // Choosing the mode already in force ends here, without a write or a notice.
    const QString raw = FormatModes::rawValue(mode);
    if (m_sources.settings.selectedModeID() == raw)
        return;
    // Changes the stored setting, and so reaches beyond this dictation, which already has its mode
    // from the chain.
    m_sources.settings.setSelectedModeID(raw);
    Q_EMIT noticeRequested(QStringLiteral("整形モードを「") + FormatModes::displayName(mode) + QStringLiteral("」にしました"),
                           /*isConfirmation=*/true);
}

FormattingStep::Plan DictationText::planFormatting(const StoppedRecording& s, const FinishedText& st, bool isSnippet,
                                                  bool cancelled)
{
    // The formatter is chosen from live settings.
    const AppSettings& settings = m_sources.settings;
    FormattingStep::Inputs inputs;
    inputs.mode = st.mode;
    inputs.rulesText = st.rulesText;
    inputs.isSnippet = isSnippet;
    inputs.skipCommand = st.commands.skipFormatting;
    inputs.isMeasurement = s.isMeasurement;
    // The plan gets both the user's own switch and what the policy makes of it, so it can tell a
    // formatter turned off by choice from one that is not in force.
    inputs.formatterSetting = settings.formatterEnabled();
    inputs.formatterEnabled = m_sources.policy.effectiveFormatterEnabled();
    inputs.engineInForce = m_sources.policy.effectiveFormatterEngine();
    // This permission and the secure-field flag are those of the recording's start, unlike the
    // engine above, which is read now. A setting changed while the user spoke does not alter them.
    inputs.claudeAllowedAtStart = s.choices.claudeFormattingAllowed;
    inputs.secureField = s.choices.secureField;
    inputs.cancelled = cancelled;
    inputs.formattingChosen = settings.formattingChosen();
    inputs.claudeKeyPresent = m_deps.claudeKeyPresent;
    // Passed as a function, so availability is asked only if the plan needs to know.
    inputs.onDeviceAvailable = [this] { return m_sources.formatters.onDeviceFormatterAvailable(); };
    inputs.onDeviceUnavailableText = m_deps.onDeviceFormatterUnavailableText;
    const FormattingStep::Plan plan = FormattingStep::plan(inputs);
    // The formatter chosen cannot be used: the text goes in as spoken, the
    // user is told why once (not at every dictation), and the history notes it.
    if (plan.unusableReason) {
        const QString& reason = *plan.unusableReason;
        DiagnosticLog::write(QStringLiteral("整形: 選んだ整形エンジンが使えないため、整形せずに入れます（") + reason +
                             QStringLiteral("）"));
        // The log gets a line each time, the user only when the reason changes: for the reasons A,
        // A, B the notices are A and B.
        if (plan.tellsUser && m_formatSkipToldFor != reason) {
            m_formatSkipToldFor = reason;
            Q_EMIT noticeRequested(FormattingStep::skipNotice(reason), /*isConfirmation=*/false);
        }
    } else if (plan.usable) {
        // A usable formatter clears the memory, so the same reason is told again if it returns
        // later. A plan that is neither usable nor unusable leaves it as it is.
        m_formatSkipToldFor.reset();
    }
    return plan;
}

namespace {

// The file as the user finds it: the home folder as "~".
QString shownPath(const QString& path)
{
    const QString home = QDir::homePath();
    // The slash after the home folder keeps a neighbour apart: with the home /home/u,
    // /home/u/d.json becomes ~/d.json, but /home/user2/d.json stays whole. A home of "/" is left
    // out, as it would shorten nothing useful.
    if (!home.isEmpty() && home != QStringLiteral("/") && path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

// `noun` names the file ("辞書"), `off` what its breakage switches off.
QString brokenFileNotice(const QString& noun, const QString& off, const QString& path,
                         StoredJSONFile::LoadError error)
{
    const QString file = noun + QStringLiteral("ファイル（") + shownPath(path) + QStringLiteral("）");
    // A file that cannot be opened may come back by itself, so the text says "until it opens"; in
    // the other case the user has to mend the contents.
    if (error == StoredJSONFile::LoadError::Unreadable)
        return file + QStringLiteral("を開けません。開けるようになるまで、") + off + QStringLiteral("はオフです");
    return file + QStringLiteral("が壊れていて読めません。直すまで、") + off + QStringLiteral("はオフです");
}

} // namespace

void DictationText::noteBrokenFiles()
{
    // Renews what is found at every run but keeps what was told for as long as the file stays
    // broken, so one breakage is not announced again and again.
    const auto note = [](BrokenFileState& state, std::optional<StoredJSONFile::BrokenFile> found) {
        state.found = std::move(found);
        if (!state.found)
            state.told.reset(); // mended: a later breakage is news again
    };
    note(m_brokenDictionary, m_sources.dictionary.brokenFile());
    note(m_brokenSnippets, m_sources.snippets.brokenFile());
}

std::optional<QString> DictationText::brokenFilesNotice() const
{
    QStringList lines;
    const auto& dictionary = m_brokenDictionary;
    // The whole record is compared, not just its presence, so a breakage that differs from the one
    // told is announced too. Asking changes nothing; the notice keeps coming back until
    // brokenFilesTold is called.
    if (dictionary.found && dictionary.found != dictionary.told)
        lines << brokenFileNotice(QStringLiteral("辞書"), QStringLiteral("辞書の置換ルールと認識ヒント"),
                                  m_sources.dictionary.storePath(), dictionary.found->error);
    const auto& snippets = m_brokenSnippets;
    if (snippets.found && snippets.found != snippets.told)
        lines << brokenFileNotice(QStringLiteral("定型文"), QStringLiteral("定型文"), m_sources.snippets.storePath(),
                                  snippets.found->error);
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QStringLiteral("。"));
}

void DictationText::brokenFilesTold()
{
    // Copies what was found even when that is nothing. Call it only once the notice has been
    // shown, or a breakage goes by untold.
    m_brokenDictionary.told = m_brokenDictionary.found;
    m_brokenSnippets.told = m_brokenSnippets.found;
}

DictationText::Chain DictationText::chainFor(const DictationChoices& choices, bool measuring) const
{
    const AppSettings& settingsNow = m_sources.settings;
    Chain chain;
    DictationTextChain::Settings& settings = chain.settings;
    // Spoken commands and voice newline follow the choices made for the dictation; the symbol,
    // emoji and digit settings below are read live.
    settings.spokenCommands = choices.spokenCommands;
    settings.voiceNewline = choices.voiceNewline;
    settings.convertSpokenSymbols = settingsNow.convertSpokenSymbols();
    settings.convertSpokenEmoji = settingsNow.convertSpokenEmoji();
    settings.normalizeDigits = settingsNow.normalizeDigits();
    settings.voiceSpeedMeasurement = measuring;
    // The chain matches the snippet; the trigger is kept here for the history.
    chain.trigger = std::make_shared<std::optional<QString>>();
    // Held by the callback through the shared pointer, so the same compiled snippets serve the
    // whole dictation even if the keeper moves on to a newer set while the formatter is awaited.
    std::shared_ptr<const CompiledSnippets> snippets = m_sources.snippets.current();
    DictationTextChain::Neighbours& neighbours = chain.neighbours;
    // Captures the shared slot and not the Chain, which is returned by value; a reference to the
    // local would dangle.
    neighbours.matchSnippet = [snippets, trigger = chain.trigger](const QString& text) -> std::optional<QString> {
        const auto snippet = snippets->match(text);
        if (!snippet)
            return std::nullopt;
        *trigger = snippet->trigger;
        return snippet->content;
    };
    neighbours.applyDictionary = CompiledDictionary::applier(m_sources.dictionary.current());
    // The chain asks once, after the spoken commands; the whole mode is kept for the formatter.
    chain.mode = std::make_shared<ResolvedFormatMode>(choices.mode);
    // The chain gets only the traits back, while the full mode stays in the shared slot for the
    // formatter, the status line and the history. Until this runs, the slot holds the mode chosen
    // at the start.
    neighbours.resolveMode = [mode = chain.mode, atStart = choices.mode,
                              autoAtStart = choices.autoMode](const std::optional<FormatMode>& forced) {
        *mode = FormattingStep::modeAfterCommands(forced, atStart, autoAtStart);
        return mode->traits();
    };
    return chain;
}

std::pair<DictationTextChain::Prepared, FinishedText> DictationText::beforeFormatting(const Chain& chain,
                                                                             const QString& recognised) const
{
    // Must run before the fields below are filled: its callbacks write the trigger and the mode
    // that are read from the chain.
    DictationTextChain::Prepared prepared =
        DictationTextChain::prepare(recognised, chain.settings, chain.neighbours, m_sources.clock.now());
    FinishedText st;
    st.clearedText = prepared.clearedText;
    st.commands = prepared.commands;
    st.emojiRequest = prepared.emojiPalette;
    st.rulesText = prepared.rulesText;
    st.snippetTrigger = *chain.trigger;
    st.mode = *chain.mode;
    // Added before the test below, so that an emoji request counts as an applied command there.
    if (st.emojiRequest)
        st.commands.appliedCommands.append(EmojiPaletteTrigger::historyLabel(*st.emojiRequest));
    // Says whether an empty result would be intended, not that the text is empty. It is true once
    // clearing changed the recognised text or a command was applied; if neither happened, only
    // rules that erased the text make it so.
    st.intentionallyEmptied = st.clearedText != recognised || !st.commands.appliedCommands.isEmpty()
                                  ? true
                                  : SessionReport::rulesErasedText(st.commands.text, st.rulesText);
    st.preprocessedAt = m_sources.clock.now();
    return {std::move(prepared), std::move(st)};
}

FinishedText DictationText::withoutFormatting(const DictationChoices& choices, const QString& recognised) const
{
    // Touches no stored state: broken files are not noted, and a spoken mode switch does not
    // change the setting as it does in run().
    const Chain chain = chainFor(choices, /*measuring=*/false);
    auto [prepared, st] = beforeFormatting(chain, recognised);
    // No formatter ran, so both times are made equal and the formatting stage shows a length of
    // zero.
    st.formattedAt = st.preprocessedAt;
    st.finalText = DictationTextChain::finish(prepared, prepared.text, /*wasFormatted=*/false, chain.settings,
                                              chain.neighbours);
    st.postProcessedAt = m_sources.clock.now();
    return st;
}

HistoryText::Record FinishedText::historyRecord() const
{
    HistoryText::Record record;
    record.cleared = clearedText;
    record.commands = commands.appliedCommands;
    record.snippet = snippetTrigger;
    record.rules = rulesText;
    record.mode = mode.id;
    record.formattingSkipped = formattingSkipped;
    // The output decides whether a model is named. claudeChosen alone is not enough, as it is set
    // from the plan even when the formatter does not run or returns nothing.
    if (formatterOutput) {
        record.model = claudeChosen ? HistoryText::Record::Model::Claude : HistoryText::Record::Model::OnDevice;
        record.modelOutput = *formatterOutput;
    }
    record.finalText = finalText;
    return record;
}

QCoro::Task<std::optional<FinishedText>> DictationText::run(StoppedRecording s, QString recognised,
                                                            std::function<bool()> cancelled)
{
    QPointer<DictationText> self(this);
    // Built once and kept for the whole coroutine, so the closing step after the wait uses the
    // same settings, snippets and dictionary as the first.
    const Chain chain = chainFor(s.choices, s.isMeasurement);
    noteBrokenFiles();
    const DictationTextChain::Settings& settings = chain.settings;
    const DictationTextChain::Neighbours& neighbours = chain.neighbours;
    auto before = beforeFormatting(chain, recognised);
    const DictationTextChain::Prepared& prepared = before.first;
    FinishedText& st = before.second;
    // Text spoken for a measurement must not change the user's mode.
    if (!s.isMeasurement) {
        if (const auto switched = st.commands.modeSwitchOnly())
            switchFormatMode(*switched);
    }

    // Esc is asked about once for the plan; while the formatter works, the stopped callback below
    // asks again.
    const FormattingStep::Plan plan = planFormatting(s, st, prepared.isSnippet, cancelled());
    st.claudeChosen = plan.engine == FormatterEngineKind::Claude;
    if (plan.unusableReason)
        st.formattingSkipped = FormattingStep::historySkipNote(*plan.unusableReason);
    // The text as spoken is the default. It goes on to the closing step when the plan does not
    // run.
    QString text = prepared.text;
    bool dictionaryAgain = false;
    if (plan.runs) {
        Q_EMIT formatting(st.mode.isStandard()
                              ? QStringLiteral("整形中…")
                              : QStringLiteral("整形中…（") + st.mode.displayName + QStringLiteral("）"));
        // The mode after a spoken switch, with the start's screen text.
        DictationChoices choices = s.choices;
        // Works on a copy, so that s.choices keeps the mode of the start.
        choices.mode = st.mode;
        const FormattingContext context = formattingContext(choices);
        const bool claude = st.claudeChosen;
        // Shared with the formatter callback, so what its calls add is seen here after the wait,
        // even if the callback was copied.
        auto cloudSent = std::make_shared<QSet<QString>>();
        // One formatter call; nothing back means the text stays as it was.
        auto formatOne = [this, claude, context, cloudSent](QString input) -> QCoro::Task<std::optional<QString>> {
            QPointer<DictationText> guard(this);
            if (claude) {
                auto formatting = m_sources.formatters.formatWithClaude(input, context);
                const auto answer = co_await std::move(formatting);
                if (!guard)
                    co_return std::nullopt;
                if (answer) {
                    // Recorded for a failure too, unless it came before sending, so the history
                    // shows that text left the device even when no answer was used.
                    cloudSent->insert(HistoryText::Parsed::claudeToken);
                    co_return *answer;
                }
                // Nothing left the device when the failure came before sending.
                if (!ClaudeFormatter::isPreSendError(answer.error()))
                    cloudSent->insert(HistoryText::Parsed::claudeToken);
                co_return std::nullopt;
            }
            // The wait is bounded by kOnDeviceFormatLimit, and the token lets the formatter be
            // told to stop. An answer that misses the limit counts as none. cloudSent is not
            // touched on this path.
            auto formatting = withTimeout(m_sources.clock, kOnDeviceFormatLimit, [this, input, context](CancellationToken stop) {
                return m_sources.formatters.formatOnDevice(input, context, stop);
            });
            const auto answer = co_await std::move(formatting);
            co_return valueInTime(answer);
        };
        // Esc after a stop: no further line leaves for the formatter.
        auto stopped = [self, cancelled] { return !self || cancelled(); };
        auto formatting = FormattingStep::run(prepared.text, st.rulesText, st.mode, plan.engine, formatOne, stopped);
        FormattingStep::Outcome formatted = co_await std::move(formatting);
        if (!self)
            co_return std::nullopt;
        text = formatted.text;
        // Tells the closing step that a formatter reworked the text, whose words may no longer be
        // those the dictionary rules left.
        dictionaryAgain = formatted.formatted;
        st.formatterOutput = formatted.formatterOutput;
        st.formatter = formatted.formatter;
        st.formattedLines = formatted.formattedLines;
        // Copied only after every line has been handled, when the set is complete.
        st.cloudSent = *cloudSent;
    }
    // Set with or without a formatter; when none ran, it follows preprocessedAt almost at once.
    st.formattedAt = m_sources.clock.now();
    st.finalText = DictationTextChain::finish(prepared, text, dictionaryAgain, settings, neighbours);
    st.postProcessedAt = m_sources.clock.now();
    co_return st;
}

} // namespace veskaro
