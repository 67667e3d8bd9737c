// SPDX-License-Identifier: MIT
// The formatters as one dictation calls them: Claude and the on-device
// language model. The controller's session works only through this seam (and
// the recognisers' interface), so that its every branch can run against
// scripted engines on virtual time; RealDictationFormatters forwards to the
// program's formatters.
#pragma once

#include <functional>
#include <memory>

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include "core/formatting/claude_error.h"
#include "core/formatting/formatting_context.h"
#include "core/kit/cancellation.h"
#include "core/kit/expected.h"

namespace veskaro {

class ClaudeFormatter;
class OnDeviceFormatter;

// A failure of the on-device formatter, in the user's words.
struct FormatterFailure {
    QString description;
    friend bool operator==(const FormatterFailure&, const FormatterFailure&) = default;
};

class DictationFormatters {
public:
    virtual ~DictationFormatters() = default;

    virtual QCoro::Task<Expected<QString, ClaudeError>> formatWithClaude(QString text, FormattingContext context) = 0;
    [[nodiscard]] virtual bool onDeviceFormatterAvailable() const = 0;
    virtual void prewarmOnDevice(const FormattingContext& context) = 0;
    // A cancelled token (the dictation's time limit) ends the model's request.
    virtual QCoro::Task<Expected<QString, FormatterFailure>> formatOnDevice(QString text, FormattingContext context,
                                                                         CancellationToken cancel) = 0;
};

// The program's formatters behind the seam; each pointer may be null (that
// formatter then reports itself unavailable).
class RealDictationFormatters final : public DictationFormatters {
public:
    RealDictationFormatters(ClaudeFormatter* claude, OnDeviceFormatter* onDeviceFormatter);

    QCoro::Task<Expected<QString, ClaudeError>> formatWithClaude(QString text, FormattingContext context) override;
    bool onDeviceFormatterAvailable() const override;
    void prewarmOnDevice(const FormattingContext& context) override;
    QCoro::Task<Expected<QString, FormatterFailure>> formatOnDevice(QString text, FormattingContext context,
                                                                 CancellationToken cancel) override;

private:
    ClaudeFormatter* m_claude;
    OnDeviceFormatter* m_onDeviceFormatter;
};

} // namespace veskaro
