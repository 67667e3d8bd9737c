// SPDX-License-Identifier: MIT
// The two process-wide announcements about user content (dictionary,
// snippets, custom modes): a store wrote its standard file, or content came
// in from an import, a backup or sync. Listeners connect to the shared
// instance; posting is synchronous on the caller's thread, as the stores rely on.
#pragma once

#include <QObject>

namespace veskaro {

class UserContentNotifications final : public QObject {
    Q_OBJECT
public:
    static UserContentNotifications& instance();

    // Raw names, for the diagnostic log and anything that bridges them.
    static constexpr const char* kDidChangeName = "jp.orvendel.veskaro.userContentDidChange";
    static constexpr const char* kDidImportName = "jp.orvendel.veskaro.userContentDidImport";

    static void postDidChange() { Q_EMIT instance().veskaroUserContentDidChange(); }
    static void postDidImport() { Q_EMIT instance().veskaroUserContentDidImport(); }

Q_SIGNALS:
    void veskaroUserContentDidChange();
    void veskaroUserContentDidImport();

private:
    UserContentNotifications() = default;
};

} // namespace veskaro
