// SPDX-License-Identifier: MIT
// The recognisers the user can choose, in the settings picker's order, looked
// up by the stored raw value of the setting "engineKind". The on-device
// recogniser comes first and is always there: an absent or unknown stored
// value chooses it, privacy mode and a typing-speed measurement keep
// dictations on it, and it rescues what another recogniser failed to hear.
#pragma once

#include <memory>
#include <vector>

#include <QList>
#include <QString>

#include "core/recognition/common/engine_kind.h"
#include "core/recognition/common/recogniser.h"

namespace veskaro {

class EngineRegistry {
public:
    explicit EngineRegistry(std::unique_ptr<Recogniser> onDevice);

    // Listed after those registered before it; its raw value must be its own.
    void add(std::unique_ptr<Recogniser> recogniser);

    // The recogniser the raw value names; the on-device one for any other value.
    [[nodiscard]] Recogniser& engine(const QString& rawValue) const;
    // Nothing for a value no recogniser registered.
    [[nodiscard]] Recogniser* find(const QString& rawValue) const;
    [[nodiscard]] Recogniser& onDevice() const { return *m_all.front(); }
    [[nodiscard]] QList<Recogniser*> all() const;
    // Their kinds, in the same order: what a stored "engineKind" may name.
    [[nodiscard]] QList<EngineKind> kinds() const;

private:
    std::vector<std::unique_ptr<Recogniser>> m_all;
};

} // namespace veskaro
