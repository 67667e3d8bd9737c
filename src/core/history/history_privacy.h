// SPDX-License-Identifier: MIT
// Whether anything of a past dictation left the computer: its audio (to the
// ElevenLabs speech service), its text (to Claude), or nothing; or that the
// sidecar does not say. Shown as a badge per recording and counted by the
// statistics. Not the live privacy status of the current settings.
#pragma once

#include <QString>

namespace veskaro {

class HistoryPrivacy {
public:
    enum class Kind { Cloud, OnDevice, Unknown };

    [[nodiscard]] static HistoryPrivacy cloud(bool audio, bool text) { return {Kind::Cloud, audio, text}; }
    [[nodiscard]] static HistoryPrivacy onDevice() { return {Kind::OnDevice, false, false}; }
    [[nodiscard]] static HistoryPrivacy unknown() { return {Kind::Unknown, false, false}; }

    HistoryPrivacy() = default; // unknown

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] bool isCloud() const { return m_kind == Kind::Cloud; }
    [[nodiscard]] bool isOnDevice() const { return m_kind == Kind::OnDevice; }
    [[nodiscard]] bool isUnknown() const { return m_kind == Kind::Unknown; }
    // Only meaningful for the cloud case.
    [[nodiscard]] bool audio() const { return m_audio; }
    [[nodiscard]] bool text() const { return m_text; }

    bool operator==(const HistoryPrivacy&) const = default;

    // Presentation: a one-character badge, a themed icon name (freedesktop
    // icon naming), a title, a short label and the explaining sentence.
    [[nodiscard]] QString glyph() const;
    [[nodiscard]] QString symbolName() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString shortLabel() const;
    [[nodiscard]] QString detail() const;

private:
    HistoryPrivacy(Kind kind, bool audio, bool text) : m_kind(kind), m_audio(audio), m_text(text) {}

    Kind m_kind = Kind::Unknown;
    bool m_audio = false;
    bool m_text = false;
};

} // namespace veskaro
