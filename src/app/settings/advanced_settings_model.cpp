// SPDX-License-Identifier: MIT
#include "app/settings/advanced_settings_model.h"

#include "app/controller/app_controller.h"
#include "core/formatting/claude_formatter.h"
#include "core/platform/user_defaults.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"
#include "core/recognition/common/engine_registry.h"
#include "core/shell/key_ring.h"

#include <algorithm>
#include <thread>

#include <QPointer>

namespace veskaro {

// Works out what the Advanced page shows from the settings, the controller's policy and the
// optional service callbacks, mostly afresh at each call. The page itself keeps only the GPU list
// and the state of the engine-switch offer. Construction builds both key rows on the same key
// ring, listens to the ElevenLabs row for the offer, and starts the GPU search, whose result
// arrives through a callback. Setters write to the settings, and a change in the page's own state
// is announced with changed().
AdvancedSettingsModel::AdvancedSettingsModel(AppController& controller, Services services, QObject* parent)
    : SettingsPageModel(controller, parent), m_services(std::move(services))
{
    // The controller hears of a saved or removed key from the key ring itself.
    m_elevenLabsKey = std::make_unique<ApiKeyRowModel>(QStringLiteral("ElevenLabs（クラウド認識）"),
                                                       KeyRing::kElevenLabsService, m_services.keyRing, nullptr);
    m_anthropicKey = std::make_unique<ApiKeyRowModel>(QStringLiteral("Anthropic（クラウド整形）"),
                                                      KeyRing::kAnthropicService, m_services.keyRing, nullptr);
    // Read before any change arrives, so a key that was already stored does not count as newly
    // saved.
    m_elevenLabsKeyWasSaved = m_elevenLabsKey->isSaved();
    connect(m_elevenLabsKey.get(), &ApiKeyRowModel::changed, this, &AdvancedSettingsModel::elevenLabsKeyChanged);
    if (m_services.findSpeechGpus) {
        // The search can outlast the page; the QPointer turns null when the page is destroyed, and
        // the late result is dropped.
        m_services.findSpeechGpus([self = QPointer<AdvancedSettingsModel>(this)](std::vector<SpeechGpu> gpus) {
            if (!self)
                return;
            // Even an empty result sets m_gpus, which is how deviceChoices() knows that the search
            // has ended.
            self->m_gpus = std::move(gpus);
            Q_EMIT self->changed();
        });
    }
}

bool AdvancedSettingsModel::speechModelInstalled() const
{
    if (m_services.speechModelInstalled)
        return m_services.speechModelInstalled();
    // The controller's own check: it looks in the folder the program was given.
    return controller().policy().hasSpeechModel();
}

// The row also emits changed() for typing and for failures, so the saved state is compared with
// the last one seen to find a key that really came or went.
void AdvancedSettingsModel::elevenLabsKeyChanged()
{
    const bool saved = m_elevenLabsKey->isSaved();
    const bool offered = m_engineSwitchOffered;
    // Replacing a stored key leaves the state saved and raises no new offer.
    if (saved && !m_elevenLabsKeyWasSaved) {
        const AppController& c = controller();
        // The offer needs all three: the on-device engine chosen, privacy mode off so that the
        // engine may change, and no speech model to recognise with.
        m_engineSwitchOffered =
            c.settings().engineKind() == EngineKind::OnDevice && !c.settings().fullyOnDevice() && !speechModelInstalled();
    } else if (!saved && m_elevenLabsKeyWasSaved) {
        m_engineSwitchOffered = false; // the key was removed again
    }
    m_elevenLabsKeyWasSaved = saved;
    // Compared with the value on entry, so typing in the key field does not make the whole page
    // refresh.
    if (offered != m_engineSwitchOffered)
        Q_EMIT changed();
}

// The flag itself stays set when the engine is changed elsewhere, so the offer shows again if the
// engine returns to on-device before it is answered.
bool AdvancedSettingsModel::engineSwitchOffered() const
{
    // Once the engine was switched by other means, there is nothing left to offer.
    return m_engineSwitchOffered && settings().engineKind() == EngineKind::OnDevice;
}

void AdvancedSettingsModel::acceptEngineSwitch()
{
    if (!engineSwitchOffered())
        return;
    // Cleared before the engine is set, so whoever reacts to the settings change already finds the
    // offer gone.
    m_engineSwitchOffered = false;
    settings().setEngineKind(ElevenLabsRecogniser::kind);
    Q_EMIT changed();
}

void AdvancedSettingsModel::declineEngineSwitch()
{
    // Tests the flag rather than engineSwitchOffered(), so an offer hidden by another engine
    // choice can be withdrawn too.
    if (!m_engineSwitchOffered)
        return;
    m_engineSwitchOffered = false;
    Q_EMIT changed();
}

QList<AdvancedSettingsModel::EngineChoice> AdvancedSettingsModel::engineChoices() const
{
    QList<EngineChoice> out;
    for (const Recogniser* r : controller().recognisers().all())
        out.append({EngineKind(r->rawValue()),
                    (r->isCloud() ? QStringLiteral("☁️ ") : QStringLiteral("🔒 ")) + r->displayName()});
    return out;
}

QList<AdvancedSettingsModel::ThreadChoice> AdvancedSettingsModel::threadChoices()
{
    QList<ThreadChoice> out{{0, QStringLiteral("自動（物理コア数）")}};
    // hardware_concurrency() may return 0 when the count is unknown; the list then still holds
    // automatic and 1. With 8 logical processors it holds automatic and 1 to 8.
    const int logical = std::max(1, int(std::thread::hardware_concurrency()));
    for (int n = 1; n <= logical; ++n)
        out.append({n, QString::number(n)});
    return out;
}

int AdvancedSettingsModel::recognitionThreads() const { return settings().recognitionThreads(); }

// The page follows the settings' announcement.
void AdvancedSettingsModel::setRecognitionThreads(int threads) { settings().setRecognitionThreads(threads); }

QList<AdvancedSettingsModel::DeviceChoice> AdvancedSettingsModel::deviceChoices() const
{
    QList<DeviceChoice> out{{QString(), QStringLiteral("自動")}, {SpeechDevices::kCpu, QStringLiteral("CPU")}};
    // While the search runs m_gpus has no value, and an empty list stands in for it.
    for (const SpeechGpu& gpu : m_gpus.value_or(std::vector<SpeechGpu>{}))
        out.append({gpu.name, gpu.name});
    const QString chosen = recognitionDevice();
    // The automatic and CPU entries are in the list from the start, so only a stored GPU name can
    // be missing here.
    const bool listed = std::any_of(out.begin(), out.end(), [&](const DeviceChoice& c) { return c.value == chosen; });
    // Until the search ends the chosen GPU is shown as it is; after, as missing.
    if (!listed)
        out.append({chosen, m_gpus ? chosen + QStringLiteral("（見つかりません）") : chosen});
    return out;
}

QString AdvancedSettingsModel::recognitionDevice() const { return settings().recognitionDevice(); }

void AdvancedSettingsModel::setRecognitionDevice(const QString& value) { settings().setRecognitionDevice(value); }

bool AdvancedSettingsModel::enginePickerEnabled() const { return !settings().fullyOnDevice(); }

// The first matching case wins: privacy mode overrides the stored engine, and a missing key, which
// blocks recording, comes before the general note on cloud recognition.
std::optional<QString> AdvancedSettingsModel::engineHint() const
{
    const AppController& c = controller();
    if (c.settings().fullyOnDevice())
        return QStringLiteral("🔒 プライバシーモード中：認識は") + c.recognisers().onDevice().displayName() +
               QStringLiteral("固定");
    if (c.policy().cloudKeyMissing()) {
        // Going back to the device only helps where a model is there to go back to.
        if (!speechModelInstalled())
            return QStringLiteral(
                "⚠ クラウド認識のキーが未登録です（下の「APIキー」で登録してください／未登録の間は録音を始められません）");
        return QStringLiteral("⚠ クラウド認識のキーが未登録です（下の「APIキー」で登録するか、認識エンジンを") +
               c.recognisers().onDevice().displayName() +
               QStringLiteral("に戻してください／未登録の間は録音を始められません）");
    }
    if (c.policy().chosenRecogniser().isCloud())
        return QStringLiteral(
            "クラウド認識は、録音を止めたときに音声をまとめて送ります（録音している間は送っていないので、録音中の Esc "
            "なら何も外へ出ません。止めたあとの取り消しでは、音声はもう外へ出ています）。トークン消費は大きめで、"
            "長時間の音声（例: 2時間）は一気に消費します。");
    return std::nullopt;
}

std::optional<QString> AdvancedSettingsModel::onDeviceUnavailableText() const
{
    // Without the callback no reason is known, and the on-device formatter counts as usable.
    return m_services.onDeviceUnavailableText ? m_services.onDeviceUnavailableText() : std::nullopt;
}

QList<AdvancedSettingsModel::FormatterChoice> AdvancedSettingsModel::formatterChoices() const
{
    const bool onDeviceUsable = !onDeviceUnavailableText().has_value();
    QList<FormatterChoice> out;
    for (FormatterEngineKind kind : kAllFormatterEngineKinds) {
        const bool cloud = isCloud(kind);
        // Cloud engines stay selectable even without a key; formatterHint() gives the warning
        // instead. The on-device engine is selectable only while there is no reason against it.
        out.append({kind, (cloud ? QStringLiteral("☁️ ") : QStringLiteral("🔒 ")) + displayName(kind),
                    cloud || onDeviceUsable});
    }
    return out;
}

bool AdvancedSettingsModel::formatterPickerEnabled() const
{
    return !settings().fullyOnDevice() && settings().formatterEnabled();
}

// Checked from the widest condition to the narrowest: privacy mode, formatting switched off, then
// what the chosen engine lacks.
std::optional<QString> AdvancedSettingsModel::formatterHint() const
{
    const AppController& c = controller();
    if (c.settings().fullyOnDevice())
        return QStringLiteral("🔒 プライバシーモード中：整形は") + displayName(FormatterEngineKind::OnDevice) +
               QStringLiteral("固定（Claude は使いません）");
    if (!c.settings().formatterEnabled())
        return QStringLiteral("「整形」の AI整形 をオンにすると使えます。");
    if (c.settings().formatterEngine() == FormatterEngineKind::Claude) {
        // The callback decides when there is one; otherwise the key ring is asked, and having no
        // key ring counts as having no key.
        const bool keyPresent = m_services.claudeKeyPresent ? m_services.claudeKeyPresent()
                                                            : m_services.keyRing
                && m_services.keyRing->exists(KeyRing::kAnthropicService, KeyRing::kAccount);
        if (!keyPresent)
            return QStringLiteral("⚠ クラウド整形のキーが未登録です（下の「APIキー」で登録／未登録の間は整形をスキップします）");
        return std::nullopt;
    }
    if (const auto reason = onDeviceUnavailableText())
        return QStringLiteral("⚠ ") + *reason + QStringLiteral(" → 整形はスキップされます");
    return std::nullopt;
}

} // namespace veskaro
