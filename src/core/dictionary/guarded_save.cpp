// SPDX-License-Identifier: MIT
#include "core/dictionary/guarded_save.h"

#include <cstdio>

#include <QFile>
#include <QFileInfo>

#include "core/kit/user_content_notifications.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro::StoredJSONFile {

// The wording without technical detail: the fileError is left to logDescription(). Unreadable
// reuses the sentence of the matching load error, so it does not mention the noun, while the other
// three kinds do.
QString SaveError::description() const
{
    switch (kind) {
    case Kind::Unreadable:
        return StoredJSONFile::description(LoadError::Unreadable);
    case Kind::KeepAsideFailed:
        return QStringLiteral("壊れた") + noun + QStringLiteral("ファイルを退避できなかったため、上書きしませんでした");
    case Kind::KeepChangedFailed:
        return QStringLiteral("ほかで変更された") + noun + QStringLiteral("ファイルを残しておけなかったため、上書きしませんでした");
    case Kind::WriteFailed:
        return noun + QStringLiteral("を保存できませんでした");
    }
    // Reached only when `kind` holds a value outside the enumerators. The switch has no default,
    // so a compiler can warn when a new kind is added without its text.
    return {};
}

// Names the noun for every kind and appends fileError.detail for the three in which a file
// operation failed. Unreadable has no detail to add, because readyToWrite() builds it with an
// empty fileError.
QString SaveError::logDescription() const
{
    switch (kind) {
    case Kind::Unreadable:
        return noun + QStringLiteral("の保存を中止しました: 既存のファイルを読めません");
    case Kind::KeepAsideFailed:
        return noun + QStringLiteral("の保存を中止しました: 壊れたファイルを退避できません (") + fileError.detail
            + QLatin1Char(')');
    case Kind::KeepChangedFailed:
        return noun + QStringLiteral("の保存を中止しました: ほかで変更されたファイルを残せません (") + fileError.detail
            + QLatin1Char(')');
    case Kind::WriteFailed:
        return noun + QStringLiteral("を保存できませんでした (") + fileError.detail + QLatin1Char(')');
    }
    return {};
}

namespace {

// Each SaveError made in this file passes through here once, which is what puts it in the log. The
// log line is written first, since the error is moved from afterwards.
Unexpected<SaveError> failed(SaveError error)
{
    DiagnosticLog::write(error.logDescription());
    return unexpected(std::move(error));
}

// The store made ready for the rewrite, an undecodable file kept aside.
Expected<PreparedWrite, SaveError> readyToWrite(const QString& path, const Decoder& decodes, const QDateTime& now,
                                            const QString& noun)
{
    auto prepared = prepareForWrite(path, decodes, now);
    if (!prepared) {
        const auto& e = prepared.error();
        // Any preparation error other than Unreadable becomes KeepAsideFailed and carries its
        // fileError along for the log line.
        return failed(e.kind == PrepareError::Kind::Unreadable
                          ? SaveError{SaveError::Kind::Unreadable, {}, noun}
                          : SaveError{SaveError::Kind::KeepAsideFailed, e.fileError, noun});
    }
    // Logged before the new bytes are written, so the line stands even if the write then fails.
    // Only the file name is logged, not the full path.
    if (const auto& aside = prepared->keptAside())
        DiagnosticLog::write(QStringLiteral("壊れた") + noun + QStringLiteral("ファイルを退避しました: ")
                             + QFileInfo(*aside).fileName());
    return std::move(prepared.value());
}

} // namespace

Expected<std::optional<QString>, SaveError> saveGuarded(const QString& path, const QByteArray& bytes,
                                                        const Decoder& decodes, const QDateTime& now,
                                                        const QString& noun)
{
    auto ready = readyToWrite(path, decodes, now, noun);
    // readyToWrite() has already logged this error, so it goes on through plain unexpected().
    // Using failed() here would log the same failure twice.
    if (!ready)
        return unexpected(ready.error());
    if (auto written = ready->write(bytes); !written)
        return failed(SaveError{SaveError::Kind::WriteFailed, written.error(), noun});
    return ready->keptAside();
}

// Prepares, swaps the new bytes in, and only then decides what the displaced file was. Judging the
// file that really came out of the swap leaves no gap between a check and the write in which
// another writer's version could be overwritten unnoticed.
Expected<SavedOver, SaveError> saveGuardedOver(const QString& path, const QByteArray& bytes, const Decoder& decodes,
                                               const QDateTime& now, const QString& noun,
                                               const files::FileStamp& seen)
{
    auto ready = readyToWrite(path, decodes, now, noun);
    if (!ready)
        return unexpected(ready.error());
    auto replaced = ready->replace(bytes);
    if (!replaced)
        return failed(SaveError{SaveError::Kind::WriteFailed, replaced.error(), noun});
    // The stamp is that of the file just written, so a writer can pass it as `seen` for its next
    // save.
    SavedOver saved{ready->keptAside(), std::nullopt, replaced->written};
    // Without a displaced file there is nothing to compare or to remove, and keptChanged stays
    // empty.
    if (!replaced->displaced)
        return saved;
    const QString& displaced = *replaced->displaced;
    // The version the writer read, or the broken one the save just kept aside.
    const bool known = files::sameVersion(replaced->displacedStamp, seen) ||
                       (saved.keptAside && files::sameVersion(replaced->displacedStamp, ready->inspected()));
    // The stamp taken during preparation counts only when a file was kept aside. Say the writer
    // read A and another program put a decodable B there before the preparation: the inspected
    // version is B, but keptAside is empty, so B is not taken as known and goes on to
    // keepDisplaced() instead of being deleted.
    if (known) {
        QFile::remove(displaced);
        return saved;
    }
    auto kept = keepDisplaced(path, displaced, now);
    // The rename replaces the file at `path`, so the bytes this save wrote are dropped again and
    // the other writer's version stands there as before.
    if (!kept) {
        // Never lost: the other writer's file goes back in place of this one.
        if (::rename(QFile::encodeName(displaced).constData(), QFile::encodeName(path).constData()) != 0)
            DiagnosticLog::write(noun + QStringLiteral("ファイル: ほかで変更されたファイルを戻せませんでした: ")
                                 + QFileInfo(displaced).fileName());
        // The save now ends in an error, which has no field to name the copy it set aside, so that
        // copy is removed with it.
        if (saved.keptAside)
            QFile::remove(*saved.keptAside);
        return failed(SaveError{SaveError::Kind::KeepChangedFailed, kept.error(), noun});
    }
    saved.keptChanged = kept.value();
    return saved;
}

// Goes through saveGuarded(), so another writer's change is not looked for here. Nothing is
// announced unless the write succeeded.
Expected<void, SaveError> saveUserContent(const QString& path, const QByteArray& bytes, const Decoder& decodes,
                                          const QDateTime& now, const QString& noun, bool isProgramFile,
                                          UserDefaults& defaults, const QString& recoveredFlag,
                                          UserContentNotifications& notifications,
                                          UserContentNotifications::Store store)
{
    auto saved = saveGuarded(path, bytes, decodes, now, noun);
    if (!saved)
        return unexpected(saved.error());
    // Only the fact that a file was set aside is passed on; its path is dropped, and the caller
    // gets no value back.
    announceUserContentSaved(saved.value().has_value(), isProgramFile, defaults, recoveredFlag, notifications, store);
    return {};
}

void announceUserContentSaved(bool keptAside, bool isProgramFile, UserDefaults& defaults, const QString& recoveredFlag,
                              UserContentNotifications& notifications, UserContentNotifications::Store store)
{
    if (!isProgramFile)
        return;
    // The flag is set before the notification is posted, so a listener that reads it on being told
    // of the change finds it up to date. It is only raised here: a later save that set nothing
    // aside leaves an earlier true in place.
    if (keptAside)
        defaults.setBool(recoveredFlag, true);
    notifications.postDidChange(store);
}

} // namespace veskaro::StoredJSONFile
