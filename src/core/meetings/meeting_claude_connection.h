// SPDX-License-Identifier: MIT
// What the two meeting services share for their Claude requests: the model,
// the endpoint, a network access that keeps no cookies or cache, and the time
// limits of a long meeting — three minutes without data, ten in all (a
// dictation's request gives up after one). The key is read at each request.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>
#include <QUrl>

#include "core/formatting/claude_models.h"

class QNetworkAccessManager;

namespace veskaro {

class Clock;
class KeyRing;

class MeetingClaudeConnection {
public:
    static constexpr std::chrono::milliseconds requestTimeout{180'000};
    static constexpr std::chrono::milliseconds resourceTimeout{600'000};

    // `network` may be null: the connection then owns one. Without a key ring
    // no key is ever found.
    MeetingClaudeConnection(QString model, Clock& clock, const KeyRing* keyRing, QUrl endpoint,
                            QNetworkAccessManager* network);
    ~MeetingClaudeConnection();

    [[nodiscard]] const QString& model() const { return m_model; }
    [[nodiscard]] const QUrl& endpoint() const { return m_endpoint; }
    [[nodiscard]] ClaudeSession session() const;
    // An Anthropic key is stored.
    [[nodiscard]] bool isAvailable() const;
    [[nodiscard]] std::optional<QString> apiKey() const;
    // The prompt, then (when there are words) a blank line and the glossary
    // line: "用語集（この表記を正とする）: " and the words joined with "、".
    [[nodiscard]] static QString withGlossary(const QString& prompt, const QStringList& contextWords);

private:
    QString m_model;
    Clock& m_clock;
    const KeyRing* m_keyRing;
    QUrl m_endpoint;
    QNetworkAccessManager* m_network = nullptr;
    std::unique_ptr<QNetworkAccessManager> m_ownedNetwork;
};

} // namespace veskaro
