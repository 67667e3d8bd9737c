// SPDX-License-Identifier: MIT
#include "core/recognition/on_device/speech_result_collectors.h"

namespace veskaro {

// Gathers the results of one recognition under a single mutex and settles one promise once, by
// whichever of end(), cancel() or the destructor comes first. Each of these tests m_done under the
// lock before calling complete(), because a finished promise takes no further outcome. result()
// appends a final text or replaces the interim one, and passes the joined live text on only after
// unlocking.
ResultCollector::ResultCollector(PartialTextHandler onPartial) : m_onPartial(std::move(onPartial))
{
    m_promise.start();
    m_future = m_promise.future();
}

// A collector dropped before end() still delivers an outcome, marked cancelled, so that whoever
// waits on the future gets a value.
ResultCollector::~ResultCollector()
{
    std::lock_guard lock(m_mutex);
    if (!m_done)
        complete(CollectedText{.text = {}, .error = std::nullopt, .cancelled = true});
}

void ResultCollector::cancel()
{
    std::lock_guard lock(m_mutex);
    if (!m_done)
        complete(CollectedText{.text = {}, .error = std::nullopt, .cancelled = true});
}

void ResultCollector::end(std::optional<SpeechError> error)
{
    std::lock_guard lock(m_mutex);
    if (m_done)
        return;
    // An error outweighs the final texts gathered so far: they are not delivered.
    if (error)
        complete(CollectedText{.text = {}, .error = std::move(error), .cancelled = false});
    else
        complete(CollectedText{.text = m_finals.join(QString()), .error = std::nullopt, .cancelled = false, .note = m_note});
}

void ResultCollector::note(const QString& historyNote)
{
    std::lock_guard lock(m_mutex);
    if (!m_done)
        m_note = historyNote;
}

void ResultCollector::complete(CollectedText outcome)
{
    m_done = true;
    m_promise.addResult(std::move(outcome));
    m_promise.finish();
}

void ResultCollector::result(const QString& text, bool isFinal)
{
    QString live;
    {
        std::lock_guard lock(m_mutex);
        if (m_done)
            return;
        if (isFinal) {
            m_finals.append(text);
            m_interim.clear();
        } else {
            m_interim = text;
        }
        if (!m_onPartial)
            return;
        live = m_finals.join(QString()) + m_interim;
    }
    // Outside the lock: the handler may take its time or hop threads. Results
    // of one module arrive one at a time, so the order holds.
    m_onPartial(live);
}

} // namespace veskaro
