// SPDX-License-Identifier: MIT
#include "app/settings/settings_window_services.h"

#include <QCoreApplication>

#include "app/controller/app_controller.h"
#include "app/sync/cloud_sync.h"
#include "core/formatting/on_device_formatter.h"
#include "core/platform/workspace.h"

namespace veskaro {

SettingsWindowServices makeSettingsWindowServices(AppController& controller, HelpNavigator& help, Workspace* workspace,
                                                  const OnDeviceFormatter* onDeviceFormatter,
                                                  std::function<void(const QString&)> openWindow)
{
    SettingsWindowServices s;
    s.controller = &controller;
    s.helpNavigator = &help;
    s.openWindow = std::move(openWindow);
    if (workspace) {
        s.general.runningApplications = [workspace] {
            return GeneralSettingsModel::applicationsOf(workspace->windowedApplications(),
                                                        QCoreApplication::applicationPid());
        };
    }
    if (onDeviceFormatter) {
        s.onDeviceUnavailableText = [onDeviceFormatter] { return onDeviceFormatter->availabilityMessage(); };
        s.localModel = &onDeviceFormatter->model();
    }
    if (services::CloudSync* sync = controller.cloudSync()) {
        s.general.syncOversized = [sync] { return sync->isOversized(); };
        s.general.syncFolder = [sync] { return sync->folder(); };
        s.general.setSyncFolder = [sync](const QString& folder) { sync->setFolder(folder); };
        s.general.syncProblem = [sync] { return sync->problemText(); };
    }
    return s;
}

} // namespace veskaro
