// SPDX-License-Identifier: MIT
#include "core/meetings/meeting_claude_connection.h"

#include <QNetworkAccessManager>

#include "core/recognition/cloud/cloud_transfer.h"
#include "core/shell/key_ring.h"

namespace veskaro {

// Holds what a Claude request needs and hands it out on demand. The constructor settles on one
// network manager, the caller's or its own, and session() lends it out with the clock and time
// limits. The key is looked up in the key ring at each call, so a changed key takes effect without
// a new connection.
MeetingClaudeConnection::MeetingClaudeConnection(QString model, Clock& clock, const KeyRing* keyRing, QUrl endpoint,
                                                 QNetworkAccessManager* network)
    : m_model(std::move(model))
    , m_clock(clock)
    , m_keyRing(keyRing)
    , m_endpoint(std::move(endpoint))
    , m_network(network)
{
    if (!m_network) {
        m_ownedNetwork.reset(makeEphemeralNetworkManager());
        m_network = m_ownedNetwork.get();
    }
}

// Defined here because the owning pointer needs the complete QNetworkAccessManager type to delete
// it.
MeetingClaudeConnection::~MeetingClaudeConnection() = default;

ClaudeSession MeetingClaudeConnection::session() const
{
    // The session only borrows the network manager and the clock, so it must not outlive them.
    return ClaudeSession{m_network, &m_clock, requestTimeout, resourceTimeout};
}

bool MeetingClaudeConnection::isAvailable() const
{
    return m_keyRing && m_keyRing->exists(KeyRing::kAnthropicService, KeyRing::kAccount);
}

std::optional<QString> MeetingClaudeConnection::apiKey() const
{
    return m_keyRing ? m_keyRing->read(KeyRing::kAnthropicService, KeyRing::kAccount) : std::nullopt;
}

QString MeetingClaudeConnection::withGlossary(const QString& prompt, const QStringList& contextWords)
{
    if (contextWords.isEmpty())
        return prompt;
    return prompt + QStringLiteral("\n\n用語集（この表記を正とする）: ") + contextWords.join(QStringLiteral("、"));
}

} // namespace veskaro
