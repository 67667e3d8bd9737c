// SPDX-License-Identifier: MIT
#include "core/formatting/screen_context_reader.h"

#include <algorithm>
#include <thread>

#include "core/formatting/homonym_anchors.h"
#include "core/kit/regex.h"
#include "core/kit/text.h"
#include "core/platform/workspace.h"
#include "core/shell/diagnostic_log.h"
#include "core/text/japanese_reading.h"

namespace veskaro {

const QString ScreenContextReader::kCouldNotTellLine =
    QStringLiteral("パスワード欄かどうか確かめられなかった（パスワード欄ではないとして続ける）");

namespace {

std::optional<QString> nonEmpty(std::optional<QString> s)
{
    if (s && s->isEmpty())
        return std::nullopt;
    return s;
}

} // namespace

ScreenContextReader::ScreenContextReader(Services services) : m_services(std::move(services))
{
    if (!m_services.sleep)
        m_services.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    if (!m_services.log)
        m_services.log = [](const QString& line) { DiagnosticLog::write(line); };
}

bool ScreenContextReader::isSecureField(std::optional<AccessibleRole> role, std::optional<AccessibleRole> subrole)
{
    return role == AccessibleRole::PasswordField || subrole == AccessibleRole::PasswordField;
}

AccessibleElementPtr ScreenContextReader::focused()
{
    const auto focus = m_services.accessibility->focusedElement();
    return focus.error == Accessibility::FocusError::None ? focus.element : nullptr;
}

std::optional<QString> ScreenContextReader::frontmostWindowTitle()
{
    const auto app = m_services.workspace->frontmostApplication();
    return app ? nonEmpty(app->windowTitle) : std::nullopt;
}

QString ScreenContextReader::excerpt(const AccessibleElement& element)
{
    QStringList parts;
    if (auto selected = nonEmpty(element.selectedText()))
        parts << text::prefixCharacters(*selected, kSelectionLimit);
    bool windowRead = false;
    const auto range = element.selectedRange();
    const auto count = element.characterCount();
    if (range && count && *count > 0) {
        const int start = std::max(range->location - kWindowBefore, 0);
        if (*count - start >= 1) {
            if (auto around = element.stringForRange({start, std::min(*count - start, kExcerptLimit)})) {
                windowRead = true;
                if (!around->isEmpty())
                    parts << *around;
            }
        }
    }
    if (!windowRead) {
        if (auto value = nonEmpty(element.value()))
            parts << text::prefixCharacters(*value, kExcerptLimit);
    }
    return text::prefixCharacters(text::trimmedWhitespaceAndNewlines(parts.join(QLatin1Char('\n'))), kExcerptLimit);
}

QString ScreenContextReader::fullText(const AccessibleElement& element)
{
    if (auto count = element.characterCount(); count && *count > 0) {
        if (auto all = nonEmpty(element.stringForRange({0, std::min(*count, kFullTextLimit)})))
            return *all;
    }
    if (auto value = nonEmpty(element.value()))
        return text::prefixCharacters(*value, kFullTextLimit);
    return {};
}

QStringList ScreenContextReader::extractTerms(const QString& source, int limit)
{
    QStringList terms;
    if (source.isEmpty())
        return terms;
    const auto accept = [&](const QString& candidate) {
        const QString t = text::trimmedWhitespaceAndNewlines(candidate);
        const auto length = text::characterCount(t);
        if (length >= 2 && length <= 30 && !terms.contains(t) && terms.size() < limit)
            terms << t;
    };
    static const Regex latin = Regex::builtIn(QStringLiteral("[A-Za-z][A-Za-z0-9._-]+"));
    static const Regex katakana = Regex::builtIn(QStringLiteral("[ァ-ヶー]{3,}"));
    for (const Regex* pattern : {&latin, &katakana}) {
        const auto matches = pattern->allMatches(source);
        if (!matches)
            continue;
        for (const auto& m : *matches)
            accept(m.captured());
    }
    // Names of people, places and organisations, tagged by the Japanese dictionary
    // (loaded on first use; without it there are none).
    if (terms.size() < limit) {
        if (const auto& reader = JapaneseReader::shared()) {
            for (const QString& name : (*reader)->names(source)) {
                if (terms.size() >= limit)
                    break;
                accept(name);
            }
        }
    }
    return terms;
}

std::optional<ScreenContext> ScreenContextReader::capture()
{
    ScreenContext context;
    if (auto app = m_services.workspace->frontmostApplication(); app && !app->displayName.isEmpty())
        context.appName = app->displayName;
    QString full;
    if (auto element = focused()) {
        if (isSecureField(element->role(), element->subrole()))
            return std::nullopt;
        context.windowTitle = nonEmpty(element->windowTitle());
        if (!context.windowTitle)
            context.windowTitle = frontmostWindowTitle();
        context.excerpt = excerpt(*element);
        full = fullText(*element);
    } else {
        context.windowTitle = frontmostWindowTitle();
    }
    context.terms = extractTerms(context.windowTitle.value_or(QString()) + QLatin1Char('\n') + context.excerpt,
                                 kTermLimit);
    context.anchors = HomonymAnchors::extract(full.isEmpty() ? context.excerpt : full, kAnchorLimit);
    if (context.windowTitle || !context.excerpt.isEmpty() || !context.terms.isEmpty() || !context.anchors.isEmpty())
        return context;
    return std::nullopt;
}

std::optional<bool> ScreenContextReader::focusedElementIsSecureField()
{
    AccessibleElementPtr element;
    for (int attempt = 0; attempt < 4 && !element; ++attempt) {
        if (attempt > 0)
            m_services.sleep(std::chrono::milliseconds(300));
        const auto focus = m_services.accessibility->focusedElement();
        if (focus.error == Accessibility::FocusError::None) {
            element = focus.element;
        } else if (focus.error == Accessibility::FocusError::CannotComplete
                   || focus.error == Accessibility::FocusError::NoValue) {
            if (auto app = m_services.workspace->frontmostApplication())
                element = m_services.accessibility->applicationFocusedElement(app->pid, 200);
        }
    }
    if (!element) {
        m_services.log(kCouldNotTellLine);
        return std::nullopt;
    }
    const auto role = element->role();
    const auto subrole = element->subrole();
    if (!role && !subrole) {
        m_services.log(kCouldNotTellLine);
        return std::nullopt;
    }
    return isSecureField(role, subrole);
}

std::optional<QString> ScreenContextReader::focusedWindowTitle()
{
    if (auto element = focused())
        if (auto title = nonEmpty(element->windowTitle()))
            return title;
    return frontmostWindowTitle();
}

} // namespace veskaro
