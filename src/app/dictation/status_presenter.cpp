// SPDX-License-Identifier: MIT
#include "app/dictation/status_presenter.h"

#include <algorithm>

#include "app/controller/key_bindings.h"
#include "app/settings/app_settings.h"
#include "core/kit/text.h"
#include "core/platform/audio_input.h"

namespace veskaro {

using Kind = DictationStatus::Kind;

// Turns a dictation status into display text and a symbol name, and runs the life of one timed
// notice. The member statusLine only looks up the keys in force before calling the static one.
// Notices go through showNotice, which stores the text, emits noticeChanged and schedules the
// clearing on the injected clock. m_noticeGeneration ties these steps together: a new notice or a
// take-down raises it, and a scheduled clearing acts only while its own number is current.
// Settings, keys and clock are held by reference and must outlive the presenter.
StatusPresenter::StatusPresenter(const AppSettings& settings, const KeyBindings& keys, Clock& clock, QObject* parent)
    : QObject(parent), m_settings(settings), m_keys(keys), m_clock(clock)
{
}

StatusPresenter::~StatusPresenter() = default;

QString StatusPresenter::statusLine(const DictationStatus& status) const
{
    return statusLine(status, m_keys.hotkeyLabel(),
                      m_settings.pushToTalkEnabled() ? std::optional(m_settings.pushToTalkKey()) : std::nullopt);
}

QString StatusPresenter::statusLine(const DictationStatus& status, const QString& hotkeyLabel,
                                    std::optional<PushToTalkKey> holdToTalkKey)
{
    switch (status.kind) {
    case Kind::Preparing:
    case Kind::Processing: return status.text;
    case Kind::Error: return QStringLiteral("エラー: ") + status.text;
    case Kind::Recording:
        return QStringLiteral("録音中…（") + hotkeyLabel + QStringLiteral(" で停止→入力・Esc で取り消し）");
    case Kind::Idle:
        if (!status.text.isEmpty())
            return status.text;
        if (holdToTalkKey)
            return QStringLiteral("待機中（") + hotkeyLabel + QStringLiteral(" / ") +
                   PushToTalkKeys::shortName(*holdToTalkKey) + QStringLiteral("長押し）");
        return QStringLiteral("待機中（") + hotkeyLabel + QStringLiteral(" で録音開始）");
    }
    // Reached only with a kind that no case handles; without a default label the compiler can warn
    // when a new Kind is missing above.
    return {};
}

QString StatusPresenter::symbolName(const DictationStatus& status)
{
    switch (status.kind) {
    case Kind::Preparing: return QStringLiteral("hourglass");
    case Kind::Processing: return QStringLiteral("waveform");
    case Kind::Error: return QStringLiteral("mic.slash");
    case Kind::Recording: return QStringLiteral("mic.fill");
    case Kind::Idle: return QStringLiteral("mic");
    }
    return QStringLiteral("mic");
}

std::optional<QString> StatusPresenter::recentLine(const QString& lastText)
{
    if (lastText.isEmpty())
        return std::nullopt;
    return QStringLiteral("直近: ") + text::prefixCharacters(lastText, 40);
}

QString StatusPresenter::systemDefaultMicLabel(const std::optional<AudioInputDevice>& device)
{
    if (!device)
        return QStringLiteral("システム標準");
    return QStringLiteral("システム標準（") + device->name + QStringLiteral("）");
}

void StatusPresenter::showInsertNotice(const QString& text, bool isConfirmation)
{
    showNotice(text, isConfirmation, Clock::Duration(6500));
}

void StatusPresenter::showFailureNotice(const QString& reason)
{
    showNotice(reason, /*isConfirmation=*/false, failureNoticeDuration(reason));
}

Clock::Duration StatusPresenter::failureNoticeDuration(const QString& reason)
{
    // About six characters a second, never shorter than a notice of success.
    const qint64 reading = 2000 + qint64(reason.size()) * 160;
    // 25 characters give 6000 ms, raised to 8000; 100 give 18000, kept as it is; from 113 on the
    // cap of 20000 holds.
    return Clock::Duration(std::clamp<qint64>(reading, 8000, 20000));
}

void StatusPresenter::takeDownNotice()
{
    // Raised before the check, so a take-down counts even with no notice up, as noticeGeneration()
    // promises its callers.
    ++m_noticeGeneration;
    if (!m_notice)
        return;
    m_notice.reset();
    Q_EMIT noticeChanged();
}

void StatusPresenter::showNotice(const QString& text, bool isConfirmation, Clock::Duration shown)
{
    // This comes before any change, so a notice already up and its pending clearing stay as they
    // are.
    if (!m_settings.waveformPanelEnabled())
        return; // dropped, not queued: nothing would show it
    // Set before the signal, so that a slot reading the flag and the text gets a matching pair.
    m_noticeIsConfirmation = isConfirmation;
    const int generation = ++m_noticeGeneration;
    m_notice = text;
    Q_EMIT noticeChanged();
    // First a turn of the event loop, then the time to read it, as the notice was shown.
    m_noticeClearing = m_clock.schedule(Clock::Duration(0), [this, generation, shown] {
        // If notice 4 was followed by notice 5 before this runs, 4 no longer matches and the newer
        // text keeps its full time.
        if (m_noticeGeneration != generation)
            return;
        // The captures are copied into the inner call before the assignment replaces the handle of
        // the call now running; read none of them after it.
        m_noticeClearing = m_clock.schedule(shown, [this, generation] {
            if (m_noticeGeneration != generation)
                return;
            m_notice.reset();
            Q_EMIT noticeChanged();
        });
    });
}

} // namespace veskaro
