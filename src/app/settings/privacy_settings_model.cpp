// SPDX-License-Identifier: MIT
#include "app/settings/privacy_settings_model.h"

#include "app/controller/app_controller.h"

namespace veskaro {

PrivacySettingsModel::StatusLine PrivacySettingsModel::status() const
{
    const PrivacyStatus s = controller().policy().privacyStatus();
    return {s.glyph(), s.title(), s.detail()};
}

} // namespace veskaro
