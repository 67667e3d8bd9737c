// SPDX-License-Identifier: MIT
// The one-line summary of the history in the tray menu ("今月 1,234字・約15分節約").
// Counting reads the whole history folder, so it runs off the main thread, and
// requests that arrive while one runs (a burst of dictations) are merged into
// one more run at most every 30 s.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "core/kit/clock.h"
#include "core/shell/coalesced_refresh.h"

namespace veskaro {

class CompiledDictionary;
class UserDefaults;
struct HistoryStats;

class StatsTeaser final : public QObject {
    Q_OBJECT
public:
    using Refresh = CoalescedRefresh<std::optional<QString>>;
    struct Services {
        Clock* clock = nullptr;
        UserDefaults* defaults = nullptr; // the typing speed the saved time is measured against
        QString historyFolder;
        // The dictionary in force: its matches count as corrections.
        std::function<std::shared_ptr<const CompiledDictionary>()> dictionary;
        Refresh::Executor executor; // Qt's global thread pool when empty
    };

    explicit StatsTeaser(Services services, QObject* parent = nullptr);

    // Counts the history again (the first request at once).
    void refresh();
    // Nothing until something was dictated.
    [[nodiscard]] const std::optional<QString>& text() const { return m_text; }
    [[nodiscard]] static std::optional<QString> teaserText(const HistoryStats& stats);

Q_SIGNALS:
    void changed();

private:
    Services m_services;
    std::optional<QString> m_text;
    std::unique_ptr<Refresh> m_refresh;
};

} // namespace veskaro
