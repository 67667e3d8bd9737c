// SPDX-License-Identifier: MIT
#include "app/dictation/dictation_formatters.h"

#include "core/formatting/claude_formatter.h"
#include "core/formatting/on_device_formatter.h"

namespace veskaro {
// Forwards formatting requests to two formatters held by plain pointers, which are not deleted
// here and must outlive the calls. A null pointer becomes an ordinary error result, a false or a
// skipped call, so callers need no check of their own.
RealDictationFormatters::RealDictationFormatters(ClaudeFormatter* claude, OnDeviceFormatter* onDeviceFormatter)
    : m_claude(claude), m_onDeviceFormatter(onDeviceFormatter)
{
}

// Text and context are taken by value, so the coroutine keeps them alive while it is suspended.
QCoro::Task<Expected<QString, ClaudeError>> RealDictationFormatters::formatWithClaude(QString text,
                                                                                FormattingContext context)
{
    if (!m_claude)
        co_return unexpected(ClaudeError::of(ClaudeError::Kind::MissingApiKey));
    // Only these parts of the context are handed on; a new context field has no effect on Claude
    // until it is added here.
    auto formatting = m_claude->format(text, context.contextWords, context.screenContext, context.mode,
                                       context.normalizeDigits, context.homonymAnchors);
    auto result = co_await std::move(formatting);
    co_return result;
}

bool RealDictationFormatters::onDeviceFormatterAvailable() const
{
    return m_onDeviceFormatter && m_onDeviceFormatter->isAvailable();
}

void RealDictationFormatters::prewarmOnDevice(const FormattingContext& context)
{
    if (m_onDeviceFormatter)
        m_onDeviceFormatter->prewarm(context);
}

QCoro::Task<Expected<QString, FormatterFailure>> RealDictationFormatters::formatOnDevice(QString text,
                                                                                  FormattingContext context,
                                                                                  CancellationToken cancel)
{
    if (!m_onDeviceFormatter)
        co_return unexpected(FormatterFailure{QStringLiteral("ローカルの言語モデルが使えません")});
    auto formatting = m_onDeviceFormatter->format(text, context, cancel);
    auto result = co_await std::move(formatting);
    // The model's error is reduced to its description, so callers can show it but not branch on
    // its kind.
    if (!result)
        co_return unexpected(FormatterFailure{result.error().description()});
    co_return *result;
}

} // namespace veskaro
