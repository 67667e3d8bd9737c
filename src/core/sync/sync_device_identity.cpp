// SPDX-License-Identifier: MIT
#include "core/sync/sync_device_identity.h"

#include <QCryptographicHash>

#include "core/kit/files.h"
#include "core/kit/text.h"
#include "core/platform/user_defaults.h"

namespace veskaro::SyncDeviceIdentity {

namespace {
const QString kStoredKey = QStringLiteral("veskaro.cloudSync.deviceID");
const QByteArray kProgramName = QByteArrayLiteral("Veskaro");
// An id longer than this is not a machine id.
constexpr qsizetype kMaxMachineIDLength = 256;
} // namespace

QStringList machineIDPaths()
{
    return {QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")};
}

std::optional<QString> fromMachineID(const QByteArray& machineID)
{
    const QByteArray id = machineID.trimmed();
    if (id.isEmpty() || id.size() > kMaxMachineIDLength)
        return std::nullopt;
    // machine-id(5) asks programs to hash the id with their own name rather
    // than expose it.
    QByteArray digest = QCryptographicHash::hash(QByteArray(kProgramName + '\0' + id), QCryptographicHash::Sha256).left(16);
    digest[6] = char((digest[6] & 0x0F) | 0x80); // version 8: a custom, name-based UUID
    digest[8] = char((digest[8] & 0x3F) | 0x80); // RFC 4122 variant
    const QByteArray hex = digest.toHex().toUpper();
    return QString::fromLatin1(hex.left(8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) +
                               '-' + hex.mid(20));
}

QString resolve(const QStringList& paths, UserDefaults& defaults)
{
    for (const QString& path : paths) {
        auto bytes = files::readAll(path);
        if (!bytes)
            continue;
        if (auto identity = fromMachineID(*bytes))
            return *identity;
    }
    if (auto stored = defaults.stringValue(kStoredKey); stored && stored->size() == 36)
        return *stored;
    const QString fresh = text::newUuid();
    defaults.setString(kStoredKey, fresh);
    return fresh;
}

} // namespace veskaro::SyncDeviceIdentity
