// SPDX-License-Identifier: MIT
// One machine's content stores in a folder of its own, for sync tests: the
// dictionary, the snippets and the custom modes, read and edited as the
// program would, with the change announcement the standard files make.
#pragma once

#include <gtest/gtest.h>

#include <QDir>

#include "core/dictionary/snippet_store.h"
#include "core/dictionary/user_dictionary.h"
#include "core/formatting/custom_format_mode_store.h"
#include "core/kit/clock.h"
#include "core/kit/user_content_notifications.h"
#include "platform/testing/fake_user_defaults.h"

namespace veskaro::testing {

struct SyncedStores {
    SyncedStores(QString folder, Clock& clock) : dir(std::move(folder)), clock(clock) { QDir().mkpath(dir); }

    [[nodiscard]] QString dictionaryPath() const { return dir + QStringLiteral("/dictionary.json"); }
    [[nodiscard]] QString snippetsPath() const { return dir + QStringLiteral("/snippets.json"); }
    [[nodiscard]] QString modesPath() const { return dir + QStringLiteral("/custom-modes.json"); }
    UserDictionary dictionary() { return UserDictionary(dictionaryPath(), defaults, clock, notifications); }
    SnippetStore snippets() { return SnippetStore(snippetsPath(), defaults, clock, notifications); }
    CustomFormatModeStore modes() { return CustomFormatModeStore(modesPath(), clock, notifications); }

    QStringList patterns()
    {
        QStringList out;
        for (const auto& rule : dictionary().load().rules)
            out << rule.pattern;
        out.sort();
        return out;
    }
    QStringList triggers()
    {
        QStringList out;
        for (const auto& snippet : snippets().load())
            out << snippet.trigger;
        out.sort();
        return out;
    }
    void addRule(const QString& pattern, bool isRegex = false)
    {
        auto file = dictionary().load();
        file.rules.append(UserDictionary::Rule{pattern, QStringLiteral("置換"),
                                               isRegex ? std::optional(true) : std::nullopt, {}, {}, {}, {}});
        ASSERT_TRUE(dictionary().save(file));
        // Only the standard files announce their saves; these stand in for them.
        notifications.postDidChange();
    }
    void addSnippet(const QString& trigger, const QString& content = QStringLiteral("本文"))
    {
        auto list = snippets().load();
        list.append(SnippetStore::Snippet{trigger, content, std::nullopt, std::nullopt});
        ASSERT_TRUE(snippets().save(SnippetStore::File{list}));
        notifications.postDidChange();
    }

    void removeSnippet(const QString& trigger)
    {
        auto list = snippets().load();
        list.removeIf([&](const SnippetStore::Snippet& s) { return s.trigger == trigger; });
        ASSERT_TRUE(snippets().save(SnippetStore::File{list}));
        notifications.postDidChange();
    }

    QString dir;
    Clock& clock;
    FakeUserDefaults defaults;
    // This machine's own announcements: another machine hears none of them.
    UserContentNotifications notifications;
};

} // namespace veskaro::testing
