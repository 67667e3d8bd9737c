// SPDX-License-Identifier: MIT
#include "app/settings/formatting_settings_model.h"

#include <QHostAddress>
#include <QPointer>
#include <QUrl>

#include "app/controller/app_controller.h"
#include "core/formatting/on_device_formatter.h"
#include "core/kit/network_policy.h"

namespace veskaro {

FormattingSettingsModel::FormattingSettingsModel(AppController& controller, Services services, QObject* parent)
    : SettingsPageModel(controller, parent), m_services(std::move(services))
{
    // A voice measurement formats on the device while it runs, whatever engine
    // is chosen: the warning under AI formatting comes and goes with the
    // recording that measures, which only the status tells.
    connect(&controller, &AppController::statusChanged, this, &SettingsPageModel::changed);
    // The callback may come after this page is gone; the QPointer is null by then and the call
    // does nothing. What onStateChanged() returns is kept in a member for as long as the page
    // lives.
    if (m_services.localModel) {
        QPointer<FormattingSettingsModel> self(this);
        m_localModelWatch = m_services.localModel->onStateChanged([self] {
            if (self)
                Q_EMIT self->changed();
        });
    }
}

QList<FormattingSettingsModel::ModeChoice> FormattingSettingsModel::modeChoices() const
{
    QList<ModeChoice> out;
    for (FormatMode mode : kAllFormatModes)
        out.append({FormatModes::rawValue(mode), FormatModes::iconEmoji(mode) + QLatin1Char(' ') + FormatModes::displayName(mode)});
    // Only the first custom entry carries the flag, so the page can tell where the built-in modes
    // end. Without custom modes no entry has it.
    bool first = true;
    for (const CustomFormatMode& mode : settings().customModes()) {
        out.append({mode.selectionID(), mode.iconEmoji + QLatin1Char(' ') + mode.name, first});
        first = false;
    }
    return out;
}

std::optional<QString> FormattingSettingsModel::onDeviceHint() const
{
    const AppController& c = controller();
    // Asks the policy for the engine in effect, not the settings for the chosen one: during a
    // voice measurement the device formats even if Claude is chosen, and the warning must then
    // appear.
    if (!c.settings().formatterEnabled() || c.policy().effectiveFormatterEngine() != FormatterEngineKind::OnDevice ||
        !m_services.onDeviceUnavailableText)
        return std::nullopt;
    // No text means the device's formatter is available, so there is nothing to warn about.
    const std::optional<QString> reason = m_services.onDeviceUnavailableText();
    if (!reason)
        return std::nullopt;
    return QStringLiteral("⚠ ") + *reason + QStringLiteral(" → 整形はスキップされます");
}

void FormattingSettingsModel::openCustomModesEditor()
{
    if (m_services.openWindow)
        m_services.openWindow(QStringLiteral("custom-modes-editor"));
}

QString FormattingSettingsModel::localServerAddress() const
{
    return m_services.localModel ? m_services.localModel->settings().address : QString();
}

// Returns the text to show when the address is refused and nothing when it is accepted. Without a
// local model it also returns nothing, and nothing is stored.
std::optional<QString> FormattingSettingsModel::setLocalServerAddress(const QString& address)
{
    if (!m_services.localModel)
        return std::nullopt;
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    // A name is looked up by the model layer, which refuses it there when it
    // leads off this computer; a numeric address is judged here at once.
    const QHostAddress literal(url.host());
    // A host such as "localhost" is not numeric, so its literal is null and only the first test
    // applies. A numeric host must also be loopback. Refusal returns before any write, so the
    // earlier address stays in force.
    if (!network_policy::isLocalServerAddress(url) || (!literal.isNull() && !literal.isLoopback()))
        return kAddressRefused;
    // Changing one field of the full settings and handing them back keeps the chosen model and
    // server kind.
    auto settings = m_services.localModel->settings();
    settings.address = address.trimmed();
    m_services.localModel->setSettings(settings);
    localServerSetUp();
    Q_EMIT changed();
    return std::nullopt;
}

QList<FormattingSettingsModel::Choice> FormattingSettingsModel::localModelChoices() const
{
    // The automatic entry has an empty value, the same empty text that stands for no chosen model
    // in the settings.
    QList<Choice> out{{kAutomaticModel, QString()}};
    if (!m_services.localModel)
        return out;
    const QString chosen = m_services.localModel->settings().model;
    const QStringList listed = m_services.localModel->serverState().models;
    for (const QString& name : listed)
        out.append({name, name});
    // A chosen model the server does not list still gets an entry, or the page could not show the
    // current choice. With "a" chosen and "b" and "c" listed, the order is automatic, "b", "c",
    // then "a" with the note.
    if (!chosen.isEmpty() && !listed.contains(chosen))
        out.append({chosen + QStringLiteral("（サーバーにありません）"), chosen});
    return out;
}

QString FormattingSettingsModel::localModel() const
{
    return m_services.localModel ? m_services.localModel->settings().model : QString();
}

// The name is not checked against the server's list; one that is not there shows up with a note in
// localModelChoices().
void FormattingSettingsModel::setLocalModel(const QString& model)
{
    if (!m_services.localModel)
        return;
    auto settings = m_services.localModel->settings();
    settings.model = model;
    m_services.localModel->setSettings(settings);
    localServerSetUp();
    Q_EMIT changed();
}

QList<FormattingSettingsModel::Choice> FormattingSettingsModel::localServerKindChoices()
{
    // The second texts are codes shared with localServerKind() and setLocalServerKind(), so all
    // three have to change together. Empty stands for automatic.
    return {{QStringLiteral("自動（サーバーの答えで判断）"), QString()},
            {QStringLiteral("Ollama"), QStringLiteral("ollama")},
            {QStringLiteral("OpenAI 互換（llama-server・LM Studio など）"), QStringLiteral("openai")}};
}

QString FormattingSettingsModel::localServerKind() const
{
    if (!m_services.localModel)
        return {};
    const auto kind = m_services.localModel->settings().kind;
    if (!kind)
        return {};
    return *kind == ServerKind::Ollama ? QStringLiteral("ollama") : QStringLiteral("openai");
}

void FormattingSettingsModel::setLocalServerKind(const QString& kind)
{
    if (!m_services.localModel)
        return;
    auto settings = m_services.localModel->settings();
    // Any text other than the two codes, the empty one included, clears the kind and so means
    // automatic.
    settings.kind = kind == QLatin1String("ollama")   ? std::optional(ServerKind::Ollama)
                    : kind == QLatin1String("openai") ? std::optional(ServerKind::OpenAiCompatible)
                                                      : std::nullopt;
    m_services.localModel->setSettings(settings);
    localServerSetUp();
    Q_EMIT changed();
}

QString FormattingSettingsModel::localModelStatus() const
{
    if (!m_services.localModel)
        return {};
    const OnDeviceLanguageModel& model = *m_services.localModel;
    const auto state = model.serverState();
    // A refused address is reported ahead of other reasons, since the address is what the user has
    // to change.
    if (state.addressRefused)
        return QStringLiteral("⚠ ") + kAddressRefused;
    if (const auto reason = model.unavailability())
        return QStringLiteral("⚠ ") + OnDeviceFormatter::unavailableText(*reason, model.settings().model);
    // Takes kind and model from the server's state and not from the settings, so with automatic
    // choices the line names what is really in use.
    const QString server = state.kind == ServerKind::Ollama ? QStringLiteral("Ollama") : QStringLiteral("OpenAI 互換サーバー");
    // One arg() call, not a chain of +: GCC 12 warns wrongly on long QStringBuilder chains.
    return QStringLiteral("✓ %1の「%2」で整形します").arg(server, state.model);
}

std::optional<QString> FormattingSettingsModel::localModelInstallHint() const
{
    if (!m_services.localModel)
        return std::nullopt;
    const auto reason = m_services.localModel->unavailability();
    // A missing model alone does not call for the hint: if the server lists others, the user can
    // pick one of those. Only an empty list does.
    const bool noModels = reason == OnDeviceLanguageModel::Unavailability::ModelMissing &&
                          m_services.localModel->serverState().models.isEmpty();
    if (reason == OnDeviceLanguageModel::Unavailability::NoServer || noModels)
        return kInstallHint;
    return std::nullopt;
}

// Assigning the engine its own current value switches nothing, but it stores the key that
// formattingChosen() looks for. Later calls find it there and write nothing.
void FormattingSettingsModel::localServerSetUp()
{
    // Whoever sets up the server on this computer means to format on it: a
    // failure to reach it is told from now on, as for an engine chosen.
    if (!settings().formattingChosen())
        settings().setFormatterEngine(settings().formatterEngine());
}

// Gives no result back; a change of state reaches the page through the watch set up in the
// constructor.
void FormattingSettingsModel::refreshLocalModel()
{
    if (m_services.localModel)
        m_services.localModel->refreshAvailability();
}

} // namespace veskaro
