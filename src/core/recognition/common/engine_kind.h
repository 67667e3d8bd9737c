// SPDX-License-Identifier: MIT
// Which recogniser the user chose: the stored raw value of the setting
// "engineKind" under which a recogniser is registered. What the recogniser
// does, how it is named and whether audio leaves the machine are its own:
// look it up in the EngineRegistry. The default is the on-device recogniser.
#pragma once

#include <QString>

#include "core/kit/engine_raw_values.h"

namespace veskaro {

class EngineKind {
public:
    static const EngineKind OnDevice;

    EngineKind() : m_raw(kOnDeviceEngineRawValue) {}
    explicit EngineKind(QString rawValue) : m_raw(std::move(rawValue)) {}

    [[nodiscard]] const QString& rawValue() const { return m_raw; }
    friend bool operator==(const EngineKind&, const EngineKind&) = default;

private:
    QString m_raw;
};

inline const EngineKind EngineKind::OnDevice{};

[[nodiscard]] inline QString rawValue(const EngineKind& k) { return k.rawValue(); }

} // namespace veskaro
