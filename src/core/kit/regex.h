// SPDX-License-Identifier: MIT
// Regular expressions in ICU's dialect: the built-in patterns and the user's
// dictionary rules are written for it. A compiled Regex is immutable and may
// be shared between threads; each match runs its own ICU matcher.
//
// Every match can carry a time limit and a cancellation flag that really stop
// the ICU engine (ICU's match callbacks, checked against the clock), so a
// catastrophic pattern can never hold a thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "core/kit/expected.h"

namespace veskaro {

struct RegexCompileError {
    QString message;  // ICU's error name, e.g. "U_REGEX_MISMATCHED_PAREN"
    int offset = -1;  // UTF-16 offset in the pattern, when ICU knows it
};

enum class RegexRunError {
    TimedOut,  // the time limit ran out
    Cancelled, // the cancellation flag was set
    Failed,    // any other ICU failure (stack overflow of the engine, …)
};

struct RegexOptions {
    bool caseInsensitive = false;
    bool multiline = false;   // ^ and $ at line ends
    bool dotAll = false;      // . matches line breaks
    bool comments = false;    // free spacing (x)
};

// Limits for one match run. Zero = none.
struct RegexLimits {
    std::chrono::milliseconds timeLimit{0};
    const std::atomic_bool* cancel = nullptr;
};

class RegexMatch {
public:
    // UTF-16 offsets; start(i) == -1 when group i did not take part.
    [[nodiscard]] qsizetype start(int group = 0) const;
    [[nodiscard]] qsizetype end(int group = 0) const;
    [[nodiscard]] QString captured(int group = 0) const;
    [[nodiscard]] int groupCount() const { return int(m_spans.size()) - 1; }

private:
    friend class Regex;
    QString m_subject;
    QList<std::pair<qsizetype, qsizetype>> m_spans;
};

class Regex {
public:
    static Expected<Regex, RegexCompileError> compile(const QString& pattern, RegexOptions options = {});

    [[nodiscard]] const QString& pattern() const;
    [[nodiscard]] int captureGroupCount() const;

    // First match at or after `from`; nullopt inside the value when none.
    [[nodiscard]] Expected<std::optional<RegexMatch>, RegexRunError>
    firstMatch(const QString& text, qsizetype from = 0, RegexLimits limits = {}) const;
    // Every non-overlapping match, left to right.
    [[nodiscard]] Expected<QList<RegexMatch>, RegexRunError>
    allMatches(const QString& text, RegexLimits limits = {}) const;
    // Whether the whole text matches.
    [[nodiscard]] Expected<bool, RegexRunError> matchesEntirely(const QString& text, RegexLimits limits = {}) const;

    // Replaces every match by `replacementTemplate`: "$n" inserts group n
    // ($0 the whole match; digits are taken while they name a group, as ICU
    // does); a backslash makes the next character literal ("\$" is "$"); a "$"
    // not followed by a digit, or naming no group, is copied as it stands
    // ("US$" stays "US$"); everything else is copied.
    [[nodiscard]] Expected<QString, RegexRunError>
    replaceAll(const QString& text, const QString& replacementTemplate, RegexLimits limits = {}) const;
    // Replaces every match by what `replacer` returns for it.
    [[nodiscard]] Expected<QString, RegexRunError>
    replaceAll(const QString& text, const std::function<QString(const RegexMatch&)>& replacer,
               RegexLimits limits = {}) const;

    // Expands a replacement template for one match, by the rules above.
    [[nodiscard]] static QString expandTemplate(const QString& replacementTemplate, const RegexMatch& match);
    // Escapes `literal` so that it matches itself.
    [[nodiscard]] static QString escape(const QString& literal);

    // Convenience for built-in patterns known to compile: asserts in debug builds.
    [[nodiscard]] static Regex builtIn(const QString& pattern, RegexOptions options = {});

private:
    struct Impl;
    explicit Regex(std::shared_ptr<const Impl> impl) : m_impl(std::move(impl)) {}
    std::shared_ptr<const Impl> m_impl;
};

} // namespace veskaro
