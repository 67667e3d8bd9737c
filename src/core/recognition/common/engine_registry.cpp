// SPDX-License-Identifier: MIT
#include "core/recognition/common/engine_registry.h"

namespace veskaro {

// Owns the recognisers in one vector, in order of registration, and searches it by raw value. The
// constructor puts the on-device one at the front, where onDevice() reads it, so engine() has an
// answer for a value that find() does not know.
EngineRegistry::EngineRegistry(std::unique_ptr<Recogniser> onDevice)
{
    Q_ASSERT(onDevice && !onDevice->isCloud());
    m_all.push_back(std::move(onDevice));
}

void EngineRegistry::add(std::unique_ptr<Recogniser> recogniser)
{
    // find() returns the first match, so a second recogniser with the same raw value would be
    // listed but never found.
    Q_ASSERT(recogniser && !find(recogniser->rawValue()));
    m_all.push_back(std::move(recogniser));
}

Recogniser* EngineRegistry::find(const QString& rawValue) const
{
    for (const auto& r : m_all) {
        if (r->rawValue() == rawValue)
            return r.get();
    }
    return nullptr;
}

Recogniser& EngineRegistry::engine(const QString& rawValue) const
{
    Recogniser* found = find(rawValue);
    return found ? *found : onDevice();
}

QList<Recogniser*> EngineRegistry::all() const
{
    QList<Recogniser*> out;
    for (const auto& r : m_all)
        out << r.get();
    return out;
}

QList<EngineKind> EngineRegistry::kinds() const
{
    QList<EngineKind> out;
    for (const auto& r : m_all)
        out << EngineKind(r->rawValue());
    return out;
}

} // namespace veskaro
