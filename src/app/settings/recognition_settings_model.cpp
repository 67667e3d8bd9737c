// SPDX-License-Identifier: MIT
#include "app/settings/recognition_settings_model.h"

#include "app/controller/app_controller.h"
#include "app/speech_models/speech_model_manager.h"

namespace veskaro {

RecognitionSettingsModel::RecognitionSettingsModel(AppController& controller, SpeechModelManager* models,
                                                   QObject* parent)
    : SettingsPageModel(controller, parent), m_models(models)
{
    if (m_models)
        connect(m_models, &SpeechModelManager::changed, this, &SettingsPageModel::changed);
}

QList<RecognitionSettingsModel::MicrophoneChoice> RecognitionSettingsModel::microphoneChoices() const
{
    const AppController& c = controller();
    QList<MicrophoneChoice> out{{QString(), c.microphoneChoice().systemDefaultMicLabel()}};
    for (const AudioInputDevice& device : c.microphoneChoice().microphones())
        out.append({device.uid, device.name});
    if (c.microphoneChoice().selectedMicMissing())
        out.append({c.settings().microphoneUID(), c.settings().microphoneName() + QStringLiteral("（未接続）")});
    return out;
}

bool RecognitionSettingsModel::showsMissingMicHint() const { return controller().microphoneChoice().selectedMicMissing(); }

QString RecognitionSettingsModel::folderHint() const
{
    const QString folder = m_models ? m_models->folder() : QString();
    return QStringLiteral("保存先: %1\nwhisper.cpp の ggml 形式のモデル（.bin）をここに置くか「ファイルから追加…」で選ぶと、"
                          "読み込めることを確かめてから使えるようになります。")
        .arg(folder);
}

bool RecognitionSettingsModel::showsMissingModelWarning() const
{
    return m_models && controller().policy().effectiveEngineKind() == EngineKind::OnDevice && !m_models->hasUsableModel()
        && !m_models->downloadingFile() && !folderProblem();
}

std::optional<QString> RecognitionSettingsModel::folderProblem() const
{
    return m_models ? m_models->folderAccess().problem() : std::nullopt;
}

} // namespace veskaro
