// SPDX-License-Identifier: MIT
#include "core/dictionary/guarded_save.h"

#include <QFileInfo>

#include "core/kit/user_content_notifications.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro::StoredJSONFile {

QString SaveError::description() const
{
    switch (kind) {
    case Kind::Unreadable:
        return StoredJSONFile::description(LoadError::Unreadable);
    case Kind::KeepAsideFailed:
        return QStringLiteral("壊れた") + noun + QStringLiteral("ファイルを退避できなかったため、上書きしませんでした");
    case Kind::WriteFailed:
        return noun + QStringLiteral("を保存できませんでした");
    }
    return {};
}

QString SaveError::logDescription() const
{
    switch (kind) {
    case Kind::Unreadable:
        return noun + QStringLiteral("の保存を中止しました: 既存のファイルを読めません");
    case Kind::KeepAsideFailed:
        return noun + QStringLiteral("の保存を中止しました: 壊れたファイルを退避できません (") + fileError.detail
            + QLatin1Char(')');
    case Kind::WriteFailed:
        return noun + QStringLiteral("を保存できませんでした (") + fileError.detail + QLatin1Char(')');
    }
    return {};
}

Expected<std::optional<QString>, SaveError> saveGuarded(const QString& path, const QByteArray& bytes,
                                                        const Decoder& decodes, const QDateTime& now,
                                                        const QString& noun)
{
    auto prepared = prepareForWrite(path, decodes, now);
    if (!prepared) {
        const auto& e = prepared.error();
        const SaveError error = e.kind == PrepareError::Kind::Unreadable
            ? SaveError{SaveError::Kind::Unreadable, {}, noun}
            : SaveError{SaveError::Kind::KeepAsideFailed, e.fileError, noun};
        DiagnosticLog::write(error.logDescription());
        return unexpected(error);
    }
    const std::optional<QString> aside = prepared->keptAside();
    if (aside)
        DiagnosticLog::write(QStringLiteral("壊れた") + noun + QStringLiteral("ファイルを退避しました: ")
                             + QFileInfo(*aside).fileName());
    if (auto written = prepared->write(bytes); !written) {
        const SaveError error{SaveError::Kind::WriteFailed, written.error(), noun};
        DiagnosticLog::write(error.logDescription());
        return unexpected(error);
    }
    return aside;
}

Expected<void, SaveError> saveUserContent(const QString& path, const QByteArray& bytes, const Decoder& decodes,
                                          const QDateTime& now, const QString& noun, bool isProgramFile,
                                          UserDefaults& defaults, const QString& recoveredFlag,
                                          UserContentNotifications& notifications,
                                          UserContentNotifications::Store store)
{
    auto saved = saveGuarded(path, bytes, decodes, now, noun);
    if (!saved)
        return unexpected(saved.error());
    announceUserContentSaved(saved.value().has_value(), isProgramFile, defaults, recoveredFlag, notifications, store);
    return {};
}

void announceUserContentSaved(bool keptAside, bool isProgramFile, UserDefaults& defaults, const QString& recoveredFlag,
                              UserContentNotifications& notifications, UserContentNotifications::Store store)
{
    if (!isProgramFile)
        return;
    if (keptAside)
        defaults.setBool(recoveredFlag, true);
    notifications.postDidChange(store);
}

} // namespace veskaro::StoredJSONFile
