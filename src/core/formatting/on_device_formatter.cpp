// SPDX-License-Identifier: MIT
#include "core/formatting/on_device_formatter.h"

#include <algorithm>
#include <initializer_list>

#include "core/formatting/claude_formatting_request.h"
#include "core/formatting/claude_formatting_guards.h"
#include "core/formatting/claude_formatting_rules.h"
#include "core/kit/text.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro {

namespace {

const char kNoSummaryBlock[] =
    "\n\n最重要: 要約・短縮は禁止。フィラーと言い直された部分以外の語句・文は一つも削らず、すべて残すこと。"
    "文末の挨拶や依頼（「よろしくお願いします」等）も必ず残す。";

} // namespace

QString OnDeviceFormatterError::description() const
{
    switch (kind) {
    case Kind::Unavailable:
        return QStringLiteral("ローカルの言語モデルが使えません: ") + reason;
    case Kind::EmptyOutput:
        return QStringLiteral("オンデバイスモデルの出力が空でした");
    case Kind::Model:
        return modelError.description;
    }
    return {};
}

QString OnDeviceFormatterError::logSafeDescription() const
{
    switch (kind) {
    case Kind::Unavailable:
        return description(); // a fixed text of this program
    case Kind::EmptyOutput:
        return description();
    case Kind::Model:
        return QStringLiteral("オンデバイスモデルのエラー: ") + modelError.logSafeDescription();
    }
    return {};
}

OnDeviceFormatter::OnDeviceFormatter(OnDeviceLanguageModel& model) : m_model(model) {}

std::optional<OnDeviceFormatter::Unavailability> OnDeviceFormatter::unavailability() const
{
    return m_model.unavailability();
}

QString OnDeviceFormatter::rawValue(Unavailability reason)
{
    switch (reason) {
    // The stored names of the original platform's reasons, each taken by the
    // reason of this platform that plays its part.
    case Unavailability::NoServer:
        return QStringLiteral("deviceNotEligible");
    case Unavailability::ModelMissing:
        return QStringLiteral("notEnabled");
    case Unavailability::ModelLoading:
        return QStringLiteral("modelNotReady");
    case Unavailability::Other:
        return QStringLiteral("other");
    }
    return {};
}

std::optional<OnDeviceFormatter::Unavailability> OnDeviceFormatter::unavailabilityFromRaw(const QString& raw)
{
    for (Unavailability reason : {Unavailability::NoServer, Unavailability::ModelMissing,
                                  Unavailability::ModelLoading, Unavailability::Other}) {
        if (raw == rawValue(reason))
            return reason;
    }
    return std::nullopt;
}

QString OnDeviceFormatter::unavailableText(Unavailability reason, const QString& model)
{
    switch (reason) {
    case Unavailability::NoServer:
        return QStringLiteral("ローカルの言語モデルサーバー（Ollama など）が動いていません。サーバーを起動してください");
    case Unavailability::ModelMissing:
        if (model.isEmpty())
            return QStringLiteral("サーバーに使えるモデルがありません。「ollama pull qwen2.5:7b」などでモデルを入れてください");
        return QStringLiteral("モデル「%1」がサーバーにありません。「ollama pull %1」で入れるか、別のモデルを選んでください")
            .arg(model);
    case Unavailability::ModelLoading:
        return QStringLiteral("モデルを準備中です（しばらく待つと使えます）");
    case Unavailability::Other:
        return QStringLiteral("ローカルの言語モデルサーバーが使えません。整形の設定のアドレスを確かめてください");
    }
    return {};
}

std::optional<QString> OnDeviceFormatter::availabilityMessage() const
{
    const auto reason = unavailability();
    if (!reason)
        return std::nullopt;
    return unavailableText(*reason, m_model.settings().model);
}

QString OnDeviceFormatter::engineNotice(Unavailability reason, const QString& model)
{
    QString notice = unavailableText(reason, model) + QStringLiteral("。整形は行われず、話した文章がそのまま入ります。");
    if (reason == Unavailability::NoServer)
        notice += QStringLiteral("「Claude（クラウド・高品質）」を選ぶと整形できます。");
    return notice;
}

bool OnDeviceFormatter::isSelectable(FormatterEngineKind engine, std::optional<Unavailability> reason)
{
    return !(engine == FormatterEngineKind::OnDevice && reason == Unavailability::NoServer);
}

OnDeviceInstructions OnDeviceFormatter::instructions(const FormattingContext& context)
{
    QString text = ClaudeFormattingRequest::assemblePrompt(ClaudeFormattingRules::activeRules(), context.mode,
                                                   context.contextWords, context.screenContext,
                                                   context.normalizeDigits, context.homonymAnchors);
    if (!context.mode.allowsRestructuring)
        text += QString::fromUtf8(kNoSummaryBlock);
    return OnDeviceInstructions{text};
}

int OnDeviceFormatter::maximumResponseTokens(const QString& text)
{
    const qsizetype n = text::characterCount(text);
    return int(std::min<qsizetype>(std::max<qsizetype>(2 * n, 256), 2048));
}

bool OnDeviceFormatter::retainsEnough(const QString& input, const QString& output, bool normalizeDigits,
                                      int minimumInputLength)
{
    return ClaudeFormattingGuards::retainsEnough(input, output, normalizeDigits, minimumInputLength);
}

void OnDeviceFormatter::prewarm(const FormattingContext& context)
{
    if (availabilityMessage())
        return;
    OnDeviceInstructions prepared = instructions(context);
    auto session = m_model.makeSession(prepared.text);
    session->prewarm();
    std::lock_guard lock(m_prewarmLock);
    m_prewarmed = Prepared{std::move(session), std::move(prepared)};
}

std::optional<bool> OnDeviceFormatter::didReusePrewarmedSession() const
{
    std::lock_guard lock(m_prewarmLock);
    return m_lastReusedPrewarm;
}

QCoro::Task<Expected<QString, OnDeviceFormatterError>> OnDeviceFormatter::format(QString text,
                                                                                FormattingContext context,
                                                                                CancellationToken cancel)
{
    if (const auto message = availabilityMessage()) {
        co_return unexpected(OnDeviceFormatterError{OnDeviceFormatterError::Kind::Unavailable, *message, {}});
    }
    const OnDeviceInstructions wanted = instructions(context);
    std::shared_ptr<OnDeviceLanguageModel::Session> taken;
    {
        std::lock_guard lock(m_prewarmLock);
        // A prepared session serves one call at most, and only with the same instructions.
        if (m_prewarmed && m_prewarmed->instructions == wanted)
            taken = m_prewarmed->session;
        m_prewarmed.reset();
        m_lastReusedPrewarm = taken != nullptr;
    }
    const OnDeviceLanguageModel::GenerationOptions options{.greedy = true,
                                                           .maximumResponseTokens = maximumResponseTokens(text)};
    const QString prompt = ClaudeFormattingRequest::userMessage(text);

    Expected<QString, OnDeviceLanguageModel::ModelError> answer =
        unexpected(OnDeviceLanguageModel::ModelError{});
    if (taken) {
        answer = co_await taken->respond(prompt, options, cancel);
        taken.reset();
        if (!answer && !cancel.isCancelled()) {
            // A prepared session may have gone stale; one fresh attempt.
            auto fresh = m_model.makeSession(wanted.text);
            answer = co_await fresh->respond(prompt, options, cancel);
        }
    } else {
        auto fresh = m_model.makeSession(wanted.text);
        answer = co_await fresh->respond(prompt, options, cancel);
    }
    if (!answer)
        co_return unexpected(OnDeviceFormatterError{OnDeviceFormatterError::Kind::Model, {}, answer.error()});

    const auto finalized = ClaudeFormattingGuards::finalize(*answer, text, context.mode, context.normalizeDigits);
    if (!finalized)
        co_return unexpected(OnDeviceFormatterError{OnDeviceFormatterError::Kind::EmptyOutput, {}, {}});
    if (finalized->refusal) {
        DiagnosticLog::write(QStringLiteral("オンデバイス整形: ") + logReason(*finalized->refusal) +
                             QStringLiteral("ため、話した文章のまま使います"));
    }
    if (context.mode.allowsRestructuring)
        co_return finalized->text;
    if (!retainsEnough(text, finalized->text, context.normalizeDigits, 0)) {
        DiagnosticLog::write(QStringLiteral("オンデバイス整形: ") + logReason(FormattingRefusal::DroppedTooMuch) +
                             QStringLiteral("ため、話した文章のまま使います"));
        co_return text;
    }
    co_return finalized->text;
}

} // namespace veskaro
