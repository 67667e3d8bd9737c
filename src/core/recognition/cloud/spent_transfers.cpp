// SPDX-License-Identifier: MIT
#include "core/recognition/cloud/spent_transfers.h"

namespace veskaro {

SpentTransfers::~SpentTransfers()
{
    // No event loop may follow the keeper's end (the program is closing):
    // what is left goes now.
    for (const auto& kept : std::exchange(m_kept, {}))
        delete kept.data();
}

void SpentTransfers::keep(QObject* object)
{
    if (object)
        m_kept.append(object);
}

void SpentTransfers::release()
{
    for (const auto& kept : std::exchange(m_kept, {}))
        if (kept)
            kept->deleteLater();
}

bool SpentTransfers::isEmpty() const
{
    for (const auto& kept : m_kept)
        if (kept)
            return false;
    return true;
}

} // namespace veskaro
