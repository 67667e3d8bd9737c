// SPDX-License-Identifier: MIT
// Announces that a key in the key ring was saved or removed, so that what
// depends on whether a key is stored (the learner's cloud notice) can keep
// the answer instead of asking the key ring on every repaint. Posted from the
// thread that changed the key; listeners on other threads get it queued.
#pragma once

#include <QObject>
#include <QString>

namespace veskaro {

class KeyRingChanges final : public QObject {
    Q_OBJECT
public:
    static KeyRingChanges& instance();

    static void post(const QString& service) { Q_EMIT instance().changed(service); }

Q_SIGNALS:
    void changed(const QString& service);

private:
    KeyRingChanges() = default;
};

} // namespace veskaro
