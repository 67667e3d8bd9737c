// SPDX-License-Identifier: MIT
// The small window in which the push-to-talk key is chosen by pressing it.
// While it is the active window it watches the program's own key events,
// pauses the push-to-talk detector (so trying keys starts no recording) and
// takes the first press of a supported modifier as the new key; a character
// key or an unsupported key only gives a hint. It closes itself a second
// after a key was registered; closing or leaving it resumes push-to-talk,
// with the key ignored for 0.3 s.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QWidget>

#include "app/settings/push_to_talk_key_capture.h"
#include "core/kit/hotkey_keys.h"

class QKeyEvent;
class QLabel;
class QPushButton;

namespace veskaro {

class Clock;
class ScheduledCall;

class PushToTalkKeyCaptureView final : public QWidget {
    Q_OBJECT
public:
    static const QString kWindowId; // "ptt-key-capture"

    PushToTalkKeyCaptureView(PushToTalkKeyCapture capture, Clock& clock,
                             PushToTalkKey currentKey, std::function<void(PushToTalkKey)> setKey,
                             QWidget* parent = nullptr);
    ~PushToTalkKeyCaptureView() override;

    // The controller's published key changed.
    void setCurrentKey(PushToTalkKey key);

    [[nodiscard]] QString message() const;
    [[nodiscard]] bool isRegistered() const { return m_registered; }
    [[nodiscard]] bool isCapturing() const { return m_capturing; }

    // One key event of the program; true when it is swallowed.
    bool handleKeyEvent(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startCapture();
    void stopCapture();
    void resumePushToTalk();
    void setMessage(const QString& text);
    void refresh();

    PushToTalkKeyCapture m_capture;
    Clock& m_clock;
    PushToTalkKey m_currentKey;
    std::function<void(PushToTalkKey)> m_setKey;
    bool m_capturing = false;
    bool m_registered = false;
    bool m_shownOnce = false;
    std::unique_ptr<ScheduledCall> m_dismiss;
    struct Seen {
        const void* event;
        int type;
        quint64 timestamp;
        int key;
        friend bool operator==(const Seen&, const Seen&) = default;
    };
    std::optional<Seen> m_lastSeen;
    bool m_lastSwallowed = false;

    QLabel* m_message = nullptr;
    QWidget* m_messageBox = nullptr;
    QLabel* m_current = nullptr;
    QLabel* m_warning = nullptr;
    QPushButton* m_doneButton = nullptr;
};

} // namespace veskaro
