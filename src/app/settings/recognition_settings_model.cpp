// SPDX-License-Identifier: MIT
#include "app/settings/recognition_settings_model.h"

#include "app/app_controller.h"

namespace veskaro {

QList<RecognitionSettingsModel::MicrophoneChoice> RecognitionSettingsModel::microphoneChoices() const
{
    const AppController& c = controller();
    QList<MicrophoneChoice> out{{QString(), c.systemDefaultMicLabel()}};
    for (const AudioInputDevice& device : c.microphones())
        out.append({device.uid, device.name});
    if (c.selectedMicMissing())
        out.append({c.microphoneUID(), c.microphoneName() + QStringLiteral("（未接続）")});
    return out;
}

bool RecognitionSettingsModel::showsMissingMicHint() const { return controller().selectedMicMissing(); }

} // namespace veskaro
