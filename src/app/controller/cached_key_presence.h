// SPDX-License-Identifier: MIT
// Whether one cloud service's key is stored, asked of the key ring once and
// then kept: a window that shows a notice depending on it repaints without
// a round trip to the key ring, and hears of a key saved or removed.
#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>

namespace veskaro {

class KeyRing;

class CachedKeyPresence final : public QObject {
    Q_OBJECT
public:
    // `read` asks the key ring; `keyRing` announces saves and removals (none
    // are heard when it is null).
    CachedKeyPresence(const KeyRing* keyRing, QString service, std::function<bool()> read,
                      QObject* parent = nullptr);

    [[nodiscard]] bool isPresent() const;

Q_SIGNALS:
    void changed(bool present);

private:
    QString m_service;
    std::function<bool()> m_read;
    mutable std::optional<bool> m_present;
};

} // namespace veskaro
