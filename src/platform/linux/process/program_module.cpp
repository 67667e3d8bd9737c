// SPDX-License-Identifier: MIT
#include "platform/linux/process/program_module.h"

#include <QCoreApplication>
#include <QStringList>

#include "core/shell/diagnostic_log.h"

namespace veskaro {

// Tries the module in each candidate directory in order and returns the first that loads, owned by
// the caller.
std::unique_ptr<QLibrary> openProgramModule(const QString& name)
{
    const QString dir = QCoreApplication::applicationDirPath();
    QString lastError;
    const QStringList candidates{dir + QLatin1Char('/') + name, dir + QStringLiteral("/../lib/veskaro/") + name};
    for (const QString& candidate : candidates) {
        auto library = std::make_unique<QLibrary>(candidate);
        if (library->load())
            return library;
        // Each failure replaces the previous text, so the log shows the reason from the last
        // candidate, the installed layout.
        lastError = library->errorString();
    }
    DiagnosticLog::write(QStringLiteral("モジュール %1 を読み込めませんでした: %2").arg(name, lastError));
    return nullptr;
}

} // namespace veskaro
