// SPDX-License-Identifier: MIT
#include "app/sync/device_identity.h"

#include <QFile>

#include "core/kit/text.h"

namespace veskaro::DeviceIdentity {

// Reads at most 256 bytes, cuts them at the first NUL, decodes them as UTF-8 and trims, so "AB1
// \n" gives "AB1" and a file of blanks gives "Linux".
QString modelIdentifier(const QString& productNamePath)
{
    QFile file(productNamePath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Linux");
    QByteArray bytes = file.read(256);
    if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0)
        bytes.truncate(zero);
    const QString name = text::trimmedWhitespaceAndNewlines(QString::fromUtf8(bytes));
    return name.isEmpty() ? QStringLiteral("Linux") : name;
}

} // namespace veskaro::DeviceIdentity
