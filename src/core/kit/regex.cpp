// SPDX-License-Identifier: MIT
#include "core/kit/regex.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/utypes.h>

namespace veskaro {

// --- RegexMatch ---

qsizetype RegexMatch::start(int group) const
{
    if (group < 0 || group >= m_spans.size())
        return -1;
    return m_spans[group].first;
}

qsizetype RegexMatch::end(int group) const
{
    if (group < 0 || group >= m_spans.size())
        return -1;
    return m_spans[group].second;
}

QString RegexMatch::captured(int group) const
{
    const qsizetype s = start(group);
    if (s < 0)
        return {};
    return m_subject.mid(s, end(group) - s);
}

// --- Regex ---

struct Regex::Impl {
    QString pattern;
    std::unique_ptr<icu::RegexPattern> compiled;
    int groupCount = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

// State shared with ICU's callbacks during one run.
struct RunGuard {
    const std::atomic_bool* cancel = nullptr;
    std::optional<Clock::time_point> deadline;
    bool cancelled = false;
    bool timedOut = false;
    unsigned progressCalls = 0;

    bool shouldStop()
    {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            cancelled = true;
            return true;
        }
        if (deadline && Clock::now() >= *deadline) {
            timedOut = true;
            return true;
        }
        return false;
    }
};

// Called by ICU every quantum of backtracking work.
UBool U_CALLCONV matchCallback(const void* context, int32_t /*steps*/)
{
    auto* guard = static_cast<RunGuard*>(const_cast<void*>(context));
    return !guard->shouldStop();
}

// Called by ICU as find() moves its start position; a long text with no
// backtracking would otherwise never reach the match callback.
UBool U_CALLCONV findProgressCallback(const void* context, int64_t /*index*/)
{
    auto* guard = static_cast<RunGuard*>(const_cast<void*>(context));
    // Called at every start position: checking each time would cost more than
    // the scan itself.
    if ((++guard->progressCalls % 64) != 0)
        return true;
    return !guard->shouldStop();
}

// One run: a fresh matcher over the subject, with the limits attached.
class Run {
public:
    Run(const icu::RegexPattern& pattern, const QString& subject, const RegexLimits& limits)
        : m_subject(subject),
          m_input(false, reinterpret_cast<const UChar*>(m_subject.utf16()), int32_t(m_subject.size()))
    {
        m_guard.cancel = limits.cancel;
        UErrorCode status = U_ZERO_ERROR;
        m_matcher.reset(pattern.matcher(m_input, status));
        if (U_FAILURE(status) || !m_matcher) {
            m_matcher.reset();
            return;
        }
        if (limits.timeLimit.count() > 0) {
            // Not ICU's own time limit: it counts quanta of work, not time, and a
            // quantum takes about 0.13 ms here, so 200 "ms" would stop after 25.
            // The match callback runs once per quantum and reads the clock.
            m_guard.deadline = Clock::now() + limits.timeLimit;
        }
        if (limits.cancel != nullptr || limits.timeLimit.count() > 0) {
            m_matcher->setMatchCallback(&matchCallback, &m_guard, status);
            m_matcher->setFindProgressCallback(&findProgressCallback, &m_guard, status);
        }
        if (U_FAILURE(status))
            m_matcher.reset();
    }

    // Whether the run could start at all, and was not cancelled beforehand.
    std::optional<RegexRunError> startError()
    {
        if (!m_matcher)
            return RegexRunError::Failed;
        if (m_guard.cancel != nullptr && m_guard.cancel->load()) {
            return RegexRunError::Cancelled;
        }
        return std::nullopt;
    }

    icu::RegexMatcher& matcher() { return *m_matcher; }

    RegexRunError errorFor(UErrorCode status) const
    {
        if (m_guard.cancelled)
            return RegexRunError::Cancelled;
        if (status == U_REGEX_TIME_OUT || m_guard.timedOut)
            return RegexRunError::TimedOut;
        return RegexRunError::Failed;
    }

    QList<std::pair<qsizetype, qsizetype>> currentSpans(int groupCount)
    {
        QList<std::pair<qsizetype, qsizetype>> spans;
        spans.reserve(groupCount + 1);
        for (int g = 0; g <= groupCount; ++g) {
            UErrorCode status = U_ZERO_ERROR;
            const int64_t s = m_matcher->start64(g, status);
            const int64_t e = m_matcher->end64(g, status);
            if (U_SUCCESS(status) && s >= 0)
                spans.append({qsizetype(s), qsizetype(e)});
            else
                spans.append({-1, -1});
        }
        return spans;
    }

private:
    QString m_subject; // keeps the buffer m_input aliases alive
    icu::UnicodeString m_input;
    RunGuard m_guard;
    std::unique_ptr<icu::RegexMatcher> m_matcher;
};

} // namespace

Expected<Regex, RegexCompileError> Regex::compile(const QString& pattern, RegexOptions options)
{
    uint32_t flags = 0;
    if (options.caseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options.multiline)
        flags |= UREGEX_MULTILINE;
    if (options.dotAll)
        flags |= UREGEX_DOTALL;
    if (options.comments)
        flags |= UREGEX_COMMENTS;

    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    const icu::UnicodeString source(reinterpret_cast<const UChar*>(pattern.utf16()), int32_t(pattern.size()));
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, flags, parseError, status));
    if (U_FAILURE(status) || !compiled) {
        RegexCompileError error;
        error.message = QString::fromLatin1(u_errorName(status));
        // ICU reports a line (1-based) and an offset within it; patterns are
        // almost always one line, where that offset is the UTF-16 offset.
        if (parseError.offset >= 0 && parseError.line <= 1)
            error.offset = parseError.offset;
        return unexpected(std::move(error));
    }
    auto impl = std::make_shared<Impl>();
    impl->pattern = pattern;
    {
        std::unique_ptr<icu::RegexMatcher> probe(compiled->matcher(status));
        impl->groupCount = (U_SUCCESS(status) && probe) ? int(probe->groupCount()) : 0;
    }
    impl->compiled = std::move(compiled);
    return Regex(std::move(impl));
}

const QString& Regex::pattern() const
{
    return m_impl->pattern;
}

int Regex::captureGroupCount() const
{
    return m_impl->groupCount;
}

Expected<std::optional<RegexMatch>, RegexRunError>
Regex::firstMatch(const QString& text, qsizetype from, RegexLimits limits) const
{
    Run run(*m_impl->compiled, text, limits);
    if (auto error = run.startError())
        return unexpected(*error);
    if (from < 0)
        from = 0;
    if (from > text.size())
        return std::optional<RegexMatch>();
    UErrorCode status = U_ZERO_ERROR;
    const bool found = run.matcher().find(int64_t(from), status);
    if (U_FAILURE(status))
        return unexpected(run.errorFor(status));
    if (!found)
        return std::optional<RegexMatch>();
    RegexMatch match;
    match.m_subject = text;
    match.m_spans = run.currentSpans(m_impl->groupCount);
    return std::optional<RegexMatch>(std::move(match));
}

Expected<QList<RegexMatch>, RegexRunError> Regex::allMatches(const QString& text, RegexLimits limits) const
{
    Run run(*m_impl->compiled, text, limits);
    if (auto error = run.startError())
        return unexpected(*error);
    QList<RegexMatch> matches;
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        const bool found = run.matcher().find(status);
        if (U_FAILURE(status))
            return unexpected(run.errorFor(status));
        if (!found)
            break;
        RegexMatch match;
        match.m_subject = text;
        match.m_spans = run.currentSpans(m_impl->groupCount);
        matches.append(std::move(match));
    }
    return matches;
}

Expected<bool, RegexRunError> Regex::matchesEntirely(const QString& text, RegexLimits limits) const
{
    Run run(*m_impl->compiled, text, limits);
    if (auto error = run.startError())
        return unexpected(*error);
    UErrorCode status = U_ZERO_ERROR;
    const bool matched = run.matcher().matches(status);
    if (U_FAILURE(status))
        return unexpected(run.errorFor(status));
    return matched;
}

Expected<QString, RegexRunError>
Regex::replaceAll(const QString& text, const QString& replacementTemplate, RegexLimits limits) const
{
    return replaceAll(
        text, [&](const RegexMatch& match) { return expandTemplate(replacementTemplate, match); }, limits);
}

Expected<QString, RegexRunError>
Regex::replaceAll(const QString& text, const std::function<QString(const RegexMatch&)>& replacer,
                  RegexLimits limits) const
{
    auto matches = allMatches(text, limits);
    if (!matches)
        return unexpected(matches.error());
    if (matches->isEmpty())
        return text;
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    for (const RegexMatch& match : *matches) {
        result.append(QStringView(text).mid(copied, match.start() - copied));
        result.append(replacer(match));
        copied = match.end();
    }
    result.append(QStringView(text).mid(copied));
    return result;
}

QString Regex::expandTemplate(const QString& replacementTemplate, const RegexMatch& match)
{
    const QString& t = replacementTemplate;
    const int groups = match.groupCount();
    auto digitAt = [&](qsizetype i) -> int {
        if (i >= t.size())
            return -1;
        const char16_t c = t.at(i).unicode();
        return (c >= u'0' && c <= u'9') ? int(c - u'0') : -1;
    };

    QString result;
    result.reserve(t.size());
    for (qsizetype i = 0; i < t.size();) {
        const QChar c = t.at(i);
        if (c == u'\\') {
            if (i + 1 < t.size()) {
                // Keep a surrogate pair whole.
                const qsizetype n = (t.at(i + 1).isHighSurrogate() && i + 2 < t.size()) ? 2 : 1;
                result.append(QStringView(t).mid(i + 1, n));
                i += 1 + n;
            } else {
                result.append(c); // a trailing backslash stands for itself
                ++i;
            }
            continue;
        }
        if (c == u'$') {
            int group = digitAt(i + 1);
            if (group >= 0 && group <= groups) {
                qsizetype j = i + 2;
                // Take further digits while the number still names a group.
                for (int d = digitAt(j); d >= 0; d = digitAt(j)) {
                    const long long next = (long long)group * 10 + d;
                    if (next > groups)
                        break;
                    group = int(next);
                    ++j;
                }
                result.append(match.captured(group));
                i = j;
                continue;
            }
        }
        result.append(c);
        ++i;
    }
    return result;
}

QString Regex::escape(const QString& literal)
{
    QString result;
    result.reserve(literal.size() * 2);
    for (const QChar c : literal) {
        const char16_t u = c.unicode();
        const bool asciiAlnum = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
        if (asciiAlnum) {
            result.append(c);
        } else if (u < 0x80 && u > 0x20 && u != 0x7F) {
            // Any other printable ASCII character might be syntax; a backslash
            // before a non-letter always makes it literal in ICU.
            result.append(u'\\');
            result.append(c);
        } else if (u < 0x80 || u_hasBinaryProperty(u, UCHAR_PATTERN_WHITE_SPACE)
                   || u_hasBinaryProperty(u, UCHAR_WHITE_SPACE)) {
            // Controls and white space as hex escapes, so free-spacing mode
            // cannot swallow them.
            result.append(QStringLiteral("\\x{") + QString::number(u, 16) + u'}');
        } else {
            result.append(c);
        }
    }
    return result;
}

Regex Regex::builtIn(const QString& pattern, RegexOptions options)
{
    auto compiled = compile(pattern, options);
    if (compiled)
        return std::move(compiled).value();
    Q_ASSERT_X(false, "Regex::builtIn", "a built-in pattern does not compile");
    // An empty negative look-ahead never matches anything.
    auto impl = std::make_shared<Impl>();
    impl->pattern = pattern;
    impl->groupCount = 0;
    UErrorCode status = U_ZERO_ERROR;
    impl->compiled.reset(icu::RegexPattern::compile(icu::UnicodeString(u"(?!)"), 0, status));
    return Regex(std::move(impl));
}

} // namespace veskaro
