// SPDX-License-Identifier: MIT
#include "app/controller/cached_key_presence.h"

#include "core/shell/key_ring.h"

namespace veskaro {

// Keeps the first answer of `read`, replaces it only when the key ring reports a change for this
// service, and signals only a flip.
CachedKeyPresence::CachedKeyPresence(const KeyRing* keyRing, QString service, std::function<bool()> read,
                                     QObject* parent)
    : QObject(parent), m_service(std::move(service)), m_read(std::move(read))
{
    if (!keyRing)
        return;
    connect(keyRing, &KeyRing::changed, this, [this](const QString& service) {
        if (service != m_service)
            return;
        // With no answer kept yet, this already reads the state after the change, so normally
        // nothing is emitted.
        const bool before = isPresent();
        m_present = m_read();
        if (*m_present != before)
            Q_EMIT changed(*m_present);
    });
}

bool CachedKeyPresence::isPresent() const
{
    // A kept false is an answer too and is not read again.
    if (!m_present)
        m_present = m_read();
    return *m_present;
}

} // namespace veskaro
