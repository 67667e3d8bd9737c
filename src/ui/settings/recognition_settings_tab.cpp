// SPDX-License-Identifier: MIT
#include "ui/settings/recognition_settings_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/controller/app_controller.h"
#include "app/settings/app_settings.h"
#include "app/settings/recognition_settings_model.h"
#include "app/speech_models/speech_model_manager.h"
#include "ui/help/help_link_row.h"
#include "ui/settings/settings_form.h"
#include "ui/speech_models/speech_model_list.h"

namespace veskaro {

using namespace SettingsForm;

// Builds the Recognition page: the microphone choice, two recognition switches and, when the model
// offers a SpeechModelManager, a section for speech models. User changes go straight to
// AppSettings. The model's changed signal runs refresh(), which reloads the microphone list and
// the stored values and shows or hides the hints and warnings.
RecognitionSettingsTab::RecognitionSettingsTab(RecognitionSettingsModel& model, HelpNavigator& help,
                                               std::function<void()> openHelp, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    AppSettings& s = model.settings();
    QWidget* content = pageOf(this);

    QVBoxLayout* s1 = section(content);
    QWidget* row = nullptr;
    m_microphone = picker(QStringLiteral("マイク"), &row);
    m_missingHint = hint(RecognitionSettingsModel::kMissingMicHint);
    s1->addWidget(row);
    s1->addWidget(m_missingHint);
    // The item's data is the microphone's UID, so that is stored rather than the label the user
    // sees.
    connect(m_microphone, &QComboBox::activated, this,
            [this, &s] { s.setMicrophoneUID(m_microphone->currentData().toString()); });

    QVBoxLayout* s2 = section(content, QStringLiteral("認識の精度・入力"));
    m_deepContext = toggle(QStringLiteral("ディープコンテキスト（画面の文脈で精度向上）"));
    m_voiceNewline = toggle(QStringLiteral("音声で改行を入れる（「改行」と発話）"));
    s2->addWidget(m_deepContext);
    s2->addWidget(m_voiceNewline);
    s2->addWidget(hint(RecognitionSettingsModel::kVoiceNewlineHint));
    s2->addWidget(new HelpLinkRow(HelpTopic::Dictionary, help, openHelp));
    connect(m_deepContext, &QCheckBox::toggled, &s, &AppSettings::setDeepContextEnabled);
    connect(m_voiceNewline, &QCheckBox::toggled, &s, &AppSettings::setVoiceNewlineEnabled);

    // Without a manager the whole section is left out and m_missingModel and m_folderProblem stay
    // null, which is why refresh() makes the same test before using them.
    if (SpeechModelManager* models = model.models()) {
        QVBoxLayout* s3 = section(content, RecognitionSettingsModel::kModelsHeader);
        s3->addWidget(hint(RecognitionSettingsModel::kModelsHint));
        m_missingModel = warning(RecognitionSettingsModel::kMissingModelWarning);
        s3->addWidget(m_missingModel);
        // Starts empty; refresh() gives it a text or hides it.
        m_folderProblem = warning(QString());
        s3->addWidget(m_folderProblem);
        s3->addWidget(new SpeechModelList(*models, SpeechModelList::Use::Settings, content));
        s3->addWidget(hint(model.folderHint()));
        s3->addWidget(hint(RecognitionSettingsModel::kLicenceHint));
        // The page shows the folder as it is now, files added by hand included.
        models->refresh();
    }

    connect(&model, &SettingsPageModel::changed, this, &RecognitionSettingsTab::refresh);
    // Comes last because it uses the controls built above, and it also picks up whatever the
    // folder check has just found.
    refresh();
}

void RecognitionSettingsTab::refresh()
{
    const AppSettings& s = m_model.settings();
    // Label and UID are paired in the form setChoices() expects: the text shown first, the stored
    // value second.
    QList<std::pair<QString, QVariant>> microphones;
    for (const auto& choice : m_model.microphoneChoices())
        microphones.append({choice.label, choice.uid});
    // If the stored UID is not among the choices, no entry is selected; the box does not fall back
    // to the first one.
    setChoices(m_microphone, microphones, s.microphoneUID());
    m_missingHint->setVisible(m_model.showsMissingMicHint());
    setChecked(m_deepContext, s.deepContextEnabled());
    setChecked(m_voiceNewline, s.voiceNewlineEnabled());
    if (m_model.models()) {
        m_missingModel->setVisible(m_model.showsMissingModelWarning());
        setOptionalText(m_folderProblem, m_model.folderProblem());
    }
}

} // namespace veskaro
