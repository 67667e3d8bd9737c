// SPDX-License-Identifier: MIT
#include "app/first_run_setup/first_run_setup_model.h"

#include <algorithm>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "app/controller/app_controller.h"
#include "app/settings/formatting_settings_model.h"
#include "app/speech_models/speech_model_manager.h"
#include "core/formatting/on_device_formatter.h"
#include "core/kit/clock.h"
#include "core/platform/on_device_language_model.h"
#include "core/platform/user_defaults.h"
#include "core/recognition/models/speech_model_catalogue.h"

namespace veskaro {

using Symbol = StatusLine::Symbol;

// Turns probe answers and controller state into the setup checklist's lines, hints and button
// states. While the window is shown, poll() reads the quick probes directly and has the microphone
// checked in the background; changes to settings, keys and models arrive as signals. Both routes
// store what differs and emit changed(), and the text methods compute their answer afresh when
// called. readyToTry() joins the required steps and decides when the try field gets the focus. For
// it, permission() reduces the microphone state: Muted and Missing become Denied, while NotChecked
// becomes NotDetermined, which does not block.
MicrophonePermission MicrophoneCheck::permission() const
{
    switch (state) {
    case State::Ready:
        return MicrophonePermission::Granted;
    case State::NotChecked:
        return MicrophonePermission::NotDetermined;
    case State::Muted:
    case State::Missing:
        break;
    }
    return MicrophonePermission::Denied;
}

// Mute plays no part in choosing the device: if the chosen microphone is present but muted, the
// result is Muted under its name, even when another one would work. With devices a and b, default
// a and a chosen id c that is not connected, the answer describes a.
MicrophoneCheck MicrophoneCheck::of(const std::vector<AudioInputDevice>& devices,
                                    const std::optional<QString>& defaultUid, const QString& chosenUid)
{
    if (devices.empty())
        return {State::Missing, {}};
    auto find = [&](const QString& uid) {
        return std::find_if(devices.begin(), devices.end(), [&](const AudioInputDevice& d) { return d.uid == uid; });
    };
    // An empty id means nothing was chosen, so the search is skipped. end() stands for "not found"
    // in this step and the next.
    auto device = chosenUid.isEmpty() ? devices.end() : find(chosenUid);
    if (device == devices.end() && defaultUid)
        device = find(*defaultUid);
    // The empty list has already returned above, so begin() is a real device here.
    if (device == devices.end())
        device = devices.begin();
    return {device->muted ? State::Muted : State::Ready, device->name};
}

QString StatusLine::symbolText() const
{
    switch (symbol) {
    case Symbol::Done:
        return QStringLiteral("✅");
    case Symbol::Missing:
        return QStringLiteral("\u26A0\uFE0F");
    case Symbol::NotYet:
        break;
    }
    return QStringLiteral("\u2014");
}

// Runs the quick checks once so the first texts show real values, then connects the signals that
// can alter them. The microphone stays NotChecked until appeared() starts the polling.
FirstRunSetupModel::FirstRunSetupModel(AppController& controller, UserDefaults& defaults, Clock& clock,
                                       FirstRunSetupProbes probes, QObject* parent)
    : QObject(parent), m_controller(controller), m_defaults(defaults), m_clock(clock), m_probes(std::move(probes))
{
    // The initial state, as the window first shows it.
    checkFastSteps();
    // Text inserted before this model existed counts as already seen, so it cannot complete the
    // try step.
    m_lastInsertedSeen = m_controller.insertionUndo().lastInserted();
    // Every change of the controller's keys or settings may change a text.
    for (auto signal : {&AppController::hotkeyLabelChanged, &AppController::keyRegistrationChanged})
        connect(&m_controller, signal, this, &FirstRunSetupModel::changed);
    for (auto signal : {&AppSettings::micKeyEnabledChanged, &AppSettings::pushToTalkEnabledChanged,
                        &AppSettings::pushToTalkKeyChanged, &AppSettings::launchAtLoginChanged})
        connect(&m_controller.settings(), signal, this, &FirstRunSetupModel::changed);
    connect(&m_controller, &AppController::lastTextChanged, this, &FirstRunSetupModel::lastTextChanged);
    // The recognition step follows the engine, the key ring and the models.
    for (auto signal : {&AppSettings::engineKindChanged, &AppSettings::fullyOnDeviceChanged})
        connect(&m_controller.settings(), signal, this, &FirstRunSetupModel::recognitionMayHaveChanged);
    connect(&m_controller, &AppController::keyRingChanged, this, &FirstRunSetupModel::recognitionMayHaveChanged);
    if (m_probes.speechModels)
        connect(m_probes.speechModels, &SpeechModelManager::changed, this,
                &FirstRunSetupModel::recognitionMayHaveChanged);
    // The baseline for recognitionMayHaveChanged(), which reacts to a flip of this value.
    m_recognitionReady = recognitionReady();
    // The formatting step follows the switch, the engine and the server.
    for (auto signal : {&AppSettings::formatterEnabledChanged, &AppSettings::formatterEngineChanged,
                        &AppSettings::fullyOnDeviceChanged})
        connect(&m_controller.settings(), signal, this, &FirstRunSetupModel::changed);
    if (m_probes.localModel) {
        // The callback holds a QPointer instead of this, so a call arriving after the model is
        // destroyed does nothing.
        QPointer<FirstRunSetupModel> self(this);
        m_localModelWatch = m_probes.localModel->onStateChanged([self] {
            if (self)
                Q_EMIT self->changed();
        });
    }
}

FirstRunSetupModel::~FirstRunSetupModel() = default;

// Starts a fresh showing: the try text and the insertion mark are cleared, while the results of
// the earlier checks stay until new ones replace them.
void FirstRunSetupModel::appeared()
{
    m_defaults.setBool(FirstRunSetupPresenter::kSeenKey, true);
    m_tryText.clear();
    m_sawInsertion = false;
    m_lastInsertedSeen = m_controller.insertionUndo().lastInserted();
    m_shown = true;
    // Pass 0 is a multiple of three, so the first poll() of each showing also asks for a
    // microphone check.
    m_pass = 0;
    // Must come before poll(), which copies the new number into its microphone job. Answers
    // carrying an older number are then ignored.
    ++m_microphoneGeneration;
    Q_EMIT changed();
    // The server may have been started since the last look.
    if (m_probes.localModel)
        m_probes.localModel->refreshAvailability();
    poll();
    // poll() asks for the focus only when readiness flips. If everything was ready before the
    // window opened, nothing flips, and this call is what brings the focus.
    focusTryFieldWhenReady();
}

// Clearing m_shown makes poll() return at once and keeps the focus callback silent. The new
// generation discards a microphone answer still on its way. The signal connections stay, so
// changed() can still be emitted while the window is hidden.
void FirstRunSetupModel::disappeared()
{
    m_shown = false;
    ++m_microphoneGeneration;
    m_nextPoll.reset();
    m_focus.reset();
}

// Each effective engine other than OnDevice needs just its cloud key. On the device, the model
// manager answers when there is one, otherwise the controller's policy does.
bool FirstRunSetupModel::recognitionReady() const
{
    if (m_controller.policy().effectiveEngineKind() != EngineKind::OnDevice)
        return !m_controller.policy().cloudKeyMissing();
    return m_probes.speechModels ? m_probes.speechModels->hasUsableModel() : m_controller.policy().hasSpeechModel();
}

// A microphone not checked yet does not hold the user back. The key ring, tray, session and
// formatting steps are not consulted, so a warning on one of those lines can stand beside a field
// that is ready to try.
bool FirstRunSetupModel::readyToTry() const
{
    return m_accessibility && m_microphone.permission() != MicrophonePermission::Denied && recognitionReady();
}

// changed() goes out even when readiness is the same, because the line also shows the model's name
// and the download status. The focus is reconsidered only on a flip, so repeated download updates
// do not keep restarting its delay.
void FirstRunSetupModel::recognitionMayHaveChanged()
{
    const bool ready = recognitionReady();
    Q_EMIT changed();
    if (ready == m_recognitionReady)
        return;
    m_recognitionReady = ready;
    if (m_shown)
        focusTryFieldWhenReady();
}

void FirstRunSetupModel::setTryText(const QString& text)
{
    // An equal text emits nothing, which also ends the loop when a view writes its text back in
    // response to changed().
    if (text == m_tryText)
        return;
    m_tryText = text;
    Q_EMIT changed();
}

bool FirstRunSetupModel::suppressAutoShow() const
{
    // A value never stored reads as false, so the automatic showing is not suppressed by default.
    return m_defaults.boolValue(FirstRunSetupPresenter::kSuppressAutoShowKey).value_or(false);
}

void FirstRunSetupModel::setSuppressAutoShow(bool suppress)
{
    m_defaults.setBool(FirstRunSetupPresenter::kSuppressAutoShowKey, suppress);
    Q_EMIT changed();
}

// --- Checks ---

void FirstRunSetupModel::poll()
{
    // A pass that runs after the window was hidden ends here without scheduling another, which
    // stops the chain.
    if (!m_shown)
        return;
    // Taken before the checks so that a flip caused by this pass can be seen. The microphone's
    // answer comes later and makes its own comparison in requestMicrophoneCheck().
    const bool wasReady = readyToTry();
    checkFastSteps();
    // True on passes 0, 3, 6 and so on; at 800 ms per pass that is about one microphone check
    // every 2.4 s.
    if (m_pass % 3 == 0)
        requestMicrophoneCheck();
    ++m_pass;
    if (readyToTry() != wasReady)
        focusTryFieldWhenReady();
    m_nextPoll = m_clock.schedule(kPollInterval, [this] { poll(); });
}

// A probe that is not set leaves its member at the initial value from the header: accessibility
// counts as off, while the key ring, the tray and the X11 session count as present.
void FirstRunSetupModel::checkFastSteps()
{
    // Each value is replaced only when it differs, so an unchanged check
    // redraws nothing.
    bool differs = false;
    auto take = [&differs](auto& member, auto value) {
        if (member != value) {
            member = value;
            differs = true;
        }
    };
    if (m_probes.accessibilityEnabled)
        take(m_accessibility, m_probes.accessibilityEnabled());
    if (m_probes.keyRing)
        take(m_keyRing, m_probes.keyRing());
    if (m_probes.trayAvailable)
        take(m_tray, m_probes.trayAvailable());
    if (m_probes.x11Session)
        take(m_x11, m_probes.x11Session());
    if (m_probes.waylandKeysProblem)
        take(m_waylandKeysProblem, m_probes.waylandKeysProblem());
    if (m_probes.sessionAdvice)
        take(m_sessionAdvice, m_probes.sessionAdvice());
    // One signal covers the whole pass, however many values differ.
    if (differs)
        Q_EMIT changed();
}

// Asks for a check and returns at once. The job runs the probe, possibly on another thread, then
// queues its answer back to the application's thread, where the model is updated.
void FirstRunSetupModel::requestMicrophoneCheck()
{
    if (!m_probes.microphone)
        return;
    // All the job needs is copied here on the main thread. The job itself only carries self along
    // and does not look at the model until the queued call runs.
    QPointer<FirstRunSetupModel> self(this);
    const int generation = m_microphoneGeneration;
    auto check = m_probes.microphone;
    const QString chosen = m_controller.settings().microphoneUID();
    auto job = [self, generation, check, chosen] {
        const MicrophoneCheck answer = check(chosen);
        // The application object is the target because the model may be gone by the time the
        // answer is ready. The queued connection runs the inner function on that object's thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, answer] {
                // Drops the answer when the model is destroyed, when the window was hidden or
                // shown again since the request, or when nothing is new. The null test must come
                // first, since the others read through self.
                if (!self || generation != self->m_microphoneGeneration || answer == self->m_microphone)
                    return;
                // Readiness is compared around the assignment. Going from NotChecked to Ready does
                // not flip it, because neither is Denied, so the focus delay is not restarted;
                // going from Muted to Ready can flip it.
                const bool wasReady = self->readyToTry();
                self->m_microphone = answer;
                Q_EMIT self->changed();
                if (self->readyToTry() != wasReady)
                    self->focusTryFieldWhenReady();
            },
            Qt::QueuedConnection);
    };
    if (m_probes.runInBackground)
        m_probes.runInBackground(std::move(job));
    else
        QThreadPool::globalInstance()->start(std::move(job));
}

// Losing readiness drops a pending request, and a new call replaces the pending one, so at most
// one is held at a time.
void FirstRunSetupModel::focusTryFieldWhenReady()
{
    if (!readyToTry()) {
        m_focus.reset();
        return;
    }
    // Both conditions are tested again after the 300 ms, since the window may have closed or a
    // step may have failed meanwhile.
    m_focus = m_clock.schedule(kFocusDelay, [this] {
        if (m_shown && readyToTry())
            Q_EMIT focusTryFieldRequested();
    });
}

void FirstRunSetupModel::lastTextChanged()
{
    // A dictation inserted something: the controller's last inserted text
    // changed to a present value.
    const std::optional<QString> inserted = m_controller.insertionUndo().lastInserted();
    // This signal can come without a new insertion, so the value is compared with the last one
    // seen.
    if (inserted == m_lastInsertedSeen)
        return;
    // Absent values and insertions made while hidden are recorded too. If "abc" was seen, the
    // value then goes absent and "abc" comes again, the second "abc" differs from the recorded
    // state and counts as a new insertion.
    m_lastInsertedSeen = inserted;
    // The mark is set once per showing and stays until appeared() clears it.
    if (inserted && m_shown && !m_sawInsertion) {
        m_sawInsertion = true;
        Q_EMIT changed();
    }
}

// --- Commands ---

void FirstRunSetupModel::enableAccessibility()
{
    if (m_probes.enableAccessibility)
        m_probes.enableAccessibility();
    // The answer is not trusted: the next check shows what really happened.
    checkFastSteps();
}

// Adds a check between the polled ones. The line changes later, when the queued answer arrives.
void FirstRunSetupModel::checkMicrophoneNow()
{
    requestMicrophoneCheck();
}

// No signal is emitted here: the redraw follows from formatterEnabledChanged, which the
// constructor connects to changed().
void FirstRunSetupModel::formatWithoutModel()
{
    m_controller.settings().setFormatterEnabled(false);
}

// Only starts the search. The outcome reaches the window through the state callback registered in
// the constructor.
void FirstRunSetupModel::lookForFormattingServer()
{
    if (m_probes.localModel)
        m_probes.localModel->refreshAvailability();
}

bool FirstRunSetupModel::openSettings(SettingsPane pane)
{
    // canOpenSettings() is false without a desktop object, because desktop() then answers Other.
    // It must stay on the left, as it keeps the null pointer from being used.
    return canOpenSettings() && m_probes.desktop->open(pane);
}

// --- Texts ---

StatusLine FirstRunSetupModel::accessibilityLine() const
{
    if (m_accessibility)
        return {Symbol::Done, QStringLiteral("オンになっています。")};
    return {Symbol::Missing, QStringLiteral("まだオンになっていません。これが無いと、話しても文字が入りません。"
                                            "パスワード欄も、オンになるまで見分けられません。")};
}

QString FirstRunSetupModel::accessibilityHint() const
{
    QString where;
    switch (desktop()) {
    case DesktopKind::Gnome:
        where = QStringLiteral("いつもオンにしておくには、GNOME の設定 → アクセシビリティ で支援機能をひとつ使うか、"
                               "「オンにする」をログインのたびに押してください。");
        break;
    case DesktopKind::Kde:
        where = QStringLiteral("いつもオンにしておくには、KDE のシステム設定 → アクセシビリティ で支援機能をひとつ使うか、"
                               "「オンにする」をログインのたびに押してください。");
        break;
    case DesktopKind::Other:
        where = QStringLiteral("「オンにする」で、このログインの間オンになります。いつもオンにしておくには、"
                               "デスクトップのアクセシビリティ（支援技術）の設定をオンにしてください。");
        break;
    }
    // Added on each desktop, because applications that were already open need a restart before
    // they can receive text.
    return where + QStringLiteral("オンにしたあと、すでに開いていたアプリは開き直すと文字を受け取れるようになります。");
}

// NotChecked gets the neutral symbol, not a warning, in line with permission(), which does not
// treat it as denied.
StatusLine FirstRunSetupModel::microphoneLine() const
{
    switch (m_microphone.state) {
    case MicrophoneCheck::State::Ready:
        return {Symbol::Done, QStringLiteral("使えます（%1）。").arg(m_microphone.name)};
    case MicrophoneCheck::State::NotChecked:
        return {Symbol::NotYet, QStringLiteral("まだ確認していません。はじめて録音するときにわかります。")};
    case MicrophoneCheck::State::Muted:
        return {Symbol::Missing,
                QStringLiteral("マイク（%1）がミュートになっています。これでは、声を録れません。").arg(m_microphone.name)};
    case MicrophoneCheck::State::Missing:
        break;
    }
    return {Symbol::Missing, QStringLiteral("マイクが見つかりません。これが無いと、声を録れません。")};
}

QString FirstRunSetupModel::microphoneHint() const
{
    // On a recognised desktop the hint can name its sound settings, which openSettings() can open;
    // elsewhere it points to a volume mixer instead.
    const bool known = canOpenSettings();
    switch (m_microphone.state) {
    case MicrophoneCheck::State::Muted:
        return known ? QStringLiteral("サウンドの設定 → 入力 で、マイクのミュートを外してください。")
                     : QStringLiteral("音量の設定（pavucontrol など）の「入力」で、マイクのミュートを外してください。");
    case MicrophoneCheck::State::Missing:
        return known ? QStringLiteral("マイクをつないで、サウンドの設定 → 入力 で選んでください。")
                     : QStringLiteral("マイクをつないで、音量の設定（pavucontrol など）の「入力」で選んでください。");
    case MicrophoneCheck::State::Ready:
    case MicrophoneCheck::State::NotChecked:
        break;
    }
    return {};
}

// Both problem texts concern cloud API keys only. On-device use works without a key ring, and
// readyToTry() does not ask about it.
StatusLine FirstRunSetupModel::keyRingLine() const
{
    switch (m_keyRing) {
    case KeyRingState::Ready:
        return {Symbol::Done, QStringLiteral("キーリングが使えます。")};
    case KeyRingState::Locked:
        return {Symbol::Missing, QStringLiteral("キーリングがロックされています。クラウドの APIキーを使うときは、"
                                                "キーリングのロックを解除してください（ふつうはログインで解除されます）。")};
    case KeyRingState::Missing:
        break;
    }
    return {Symbol::Missing, QStringLiteral("キーリング（Secret Service）が見つかりません。クラウドの APIキーを使うには、"
                                            "GNOME キーリングや KWallet を動かしてください。端末内だけで使うなら不要です。")};
}

StatusLine FirstRunSetupModel::trayLine() const
{
    if (m_tray)
        return {Symbol::Done, QStringLiteral("トレイにアイコンを出せます。")};
    return {Symbol::Missing, QStringLiteral("トレイが見つかりません。録音のキーはそのまま使えます。メニューは、アプリの一覧から "
                                            "Veskaro をもう一度起動すると、ウィンドウで開きます。GNOME でトレイにアイコンを出すには、"
                                            "拡張機能「AppIndicator and KStatusNotifierItem Support」（Debian・Ubuntu のパッケージは "
                                            "gnome-shell-extension-appindicator）を入れて有効にしてください。")};
}

// The first case that applies wins: X11, then a Wayland session whose keys the program handles,
// then the desktop's advice, and last the warning that dictation cannot work in this session.
StatusLine FirstRunSetupModel::sessionLine() const
{
    if (m_x11)
        return {Symbol::Done, QStringLiteral("X11 のセッションです。")};
    // Tests whether the probe is set, not whether its text is empty: a set probe with an empty
    // text means the keys work, while an unset one passes on to the advice below.
    if (m_probes.waylandKeysProblem) {
        if (m_waylandKeysProblem.isEmpty())
            return {Symbol::Done, QStringLiteral("Wayland のセッションです。キーと文字の入力は、デスクトップの許可を得て働きます。")};
        QString message = m_waylandKeysProblem;
        // The guide is fetched only when there is a problem to show, and goes on a line of its own
        // below it.
        if (const QString guide = m_probes.toggleShortcutGuide ? m_probes.toggleShortcutGuide() : QString();
            !guide.isEmpty())
            message += QLatin1Char('\n') + guide;
        return {Symbol::Missing, message};
    }
    if (!m_sessionAdvice.isEmpty())
        return {Symbol::NotYet, m_sessionAdvice};
    return {Symbol::Missing, QStringLiteral("X11 のセッションではありません。Wayland では、ほかのアプリへの入力とキーが働きません。"
                                            "ログイン画面で「X11」（Xorg）のセッションを選んでください。")};
}

// An empty field is judged first, so clearing it after a successful dictation brings back the
// invitation or the "not yet" line, although m_sawInsertion stays set.
StatusLine FirstRunSetupModel::tryLine() const
{
    // One line says whether the field can be tried now: never an invitation
    // and a "not yet" at once.
    if (m_tryText.isEmpty() && !readyToTry())
        return {Symbol::Missing, QStringLiteral("上の①〜③が済むと、ここで試せます。")};
    if (m_tryText.isEmpty())
        return {Symbol::NotYet, QStringLiteral("下の欄で試せます。")};
    // Typing by hand does not complete the step; the mark comes from lastTextChanged(), which
    // watches the controller's insertions.
    if (m_sawInsertion)
        return {Symbol::Done, QStringLiteral("声で文字が入りました。ここまでで準備は完了です。")};
    return {Symbol::NotYet, QStringLiteral("手で打った文字が入っています。声でも試してみてください。")};
}

// The order of the cases matters. The cloud engine is settled first; on the device a folder
// problem comes next, then a running download, then readiness, and the advice to download comes
// last.
StatusLine FirstRunSetupModel::recognitionLine() const
{
    if (m_controller.policy().effectiveEngineKind() != EngineKind::OnDevice) {
        if (!m_controller.policy().cloudKeyMissing())
            return {Symbol::Done, QStringLiteral("ElevenLabs で認識します（APIキーは登録済みです）。")};
        return {Symbol::Missing, QStringLiteral("ElevenLabs の APIキーがまだありません。設定 → 上級設定 で登録するか、"
                                                "認識エンジンを「オンデバイス」に戻して音声モデルをダウンロードしてください。")};
    }
    SpeechModelManager* models = m_probes.speechModels;
    if (models) {
        // Models may be in a folder that cannot be read: nothing to download then.
        if (const auto problem = models->folderAccess().problem(); problem && !recognitionReady())
            return {Symbol::Missing, *problem};
        // Comes before the ready case, so a download's status shows even when another model is
        // already usable.
        if (const auto file = models->downloadingFile()) {
            const auto row = models->row(*file);
            // The manager may have no row for the file, in which case the general downloading text
            // is shown.
            return {Symbol::NotYet, row ? SpeechModelManager::statusText(*row) : SpeechModelManager::kDownloadingText};
        }
    }
    if (recognitionReady()) {
        // The name appears only when a chosen file exists and has a row. Otherwise the line says
        // that a model is there without naming it.
        const std::optional<QString> chosen = models ? models->chosenFile() : std::nullopt;
        const auto row = chosen ? models->row(*chosen) : std::nullopt;
        return {Symbol::Done, row ? QStringLiteral("音声モデル（%1）で、この PC の中で認識します。").arg(row->name)
                                  : QStringLiteral("音声モデルがあり、この PC の中で認識します。")};
    }
    // Without a manager the catalogue's first entry is recommended, so the catalogue must not be
    // empty.
    const SpeechModelEntry recommended = models ? models->recommended() : SpeechModelCatalogue::entries().front();
    return {Symbol::Missing,
            QStringLiteral("音声モデルがありません。この PC の中で認識するには、下のモデル（おすすめは %1・%2）を"
                           "ダウンロードするか、手元のモデルを「ファイルから追加…」で選んでください。"
                           "クラウドで認識するなら、設定 → 上級設定 で ElevenLabs を選び、APIキーを登録してください。")
                .arg(recommended.name, formatModelBytes(recommended.sizeBytes))};
}

namespace {

// Why the on-device formatter cannot run, or nothing when it can; without
// a server layer nothing can answer.
std::optional<OnDeviceLanguageModel::Unavailability> localServerProblem(const OnDeviceLanguageModel* model)
{
    // A null model is reported as NoServer. Callers rely on this: when no problem is returned, the
    // model pointer is not null.
    return model ? model->unavailability() : std::optional(OnDeviceLanguageModel::Unavailability::NoServer);
}

} // namespace

StatusLine FirstRunSetupModel::formattingLine() const
{
    const AppSettings& s = m_controller.settings();
    // Formatting is optional, so having it switched off is a finished step and not a warning.
    if (!s.formatterEnabled())
        return {Symbol::Done, QStringLiteral("整形なし: 話した言葉をそのまま入れます（設定 →「整形」の「AI整形」で、いつでもオンにできます）。")};
    if (m_controller.policy().effectiveFormatterEngine() == FormatterEngineKind::Claude) {
        // An unset probe counts as no stored key.
        if (m_probes.claudeKeyPresent && m_probes.claudeKeyPresent())
            return {Symbol::Done, QStringLiteral("Claude（クラウド）で整形します。")};
        return {Symbol::Missing, QStringLiteral("Claude で整形するための APIキーがまだありません。設定 → 上級設定 で登録するまで、"
                                                "話した言葉をそのまま入れます。")};
    }
    const auto problem = localServerProblem(m_probes.localModel);
    if (!problem) {
        // The pointer is used without a test because localServerProblem() returns a problem
        // whenever it is null.
        const auto state = m_probes.localModel->serverState();
        const QString server = state.kind == OnDeviceLanguageModel::ServerKind::Ollama ? QStringLiteral("Ollama")
                                                                                      : QStringLiteral("OpenAI 互換サーバー");
        return {Symbol::Done, QStringLiteral("この PC の言語モデルサーバー（%1の「%2」）で整形します。").arg(server, state.model)};
    }
    const QString model = m_probes.localModel ? m_probes.localModel->settings().model : QString();
    // A default nobody chose is no fault: the dictation works without it.
    const Symbol symbol = s.formattingChosen() ? Symbol::Missing : Symbol::NotYet;
    return {symbol, QStringLiteral("フィラーを除いて句読点を整える「AI整形」は、この PC で動く言語モデルのサーバーを使います。いまは使えません（")
                        + OnDeviceFormatter::unavailableText(*problem, model)
                        + QStringLiteral("）。そのあいだは、話した言葉をそのまま入れます。使わないなら「整形なしにする」を押してください。")};
}

// The buttons concern the local server only, so they stay hidden when formatting is off, when
// Claude does it, or when the server can already format.
bool FirstRunSetupModel::formattingActionsShown() const
{
    return m_controller.settings().formatterEnabled()
        && m_controller.policy().effectiveFormatterEngine() == FormatterEngineKind::OnDevice
        && localServerProblem(m_probes.localModel).has_value();
}

std::optional<QString> FirstRunSetupModel::formattingHint() const
{
    if (!formattingActionsShown())
        return std::nullopt;
    const auto problem = localServerProblem(m_probes.localModel);
    // A missing model calls for the install hint only when the server lists no models at all. If
    // it lists one but not the configured one, something is installed already and no hint is
    // given.
    const bool noModels = problem == OnDeviceLanguageModel::Unavailability::ModelMissing && m_probes.localModel
        && m_probes.localModel->serverState().models.isEmpty();
    if (problem == OnDeviceLanguageModel::Unavailability::NoServer || noModels)
        return FormattingSettingsModel::kInstallHint;
    return std::nullopt;
}

std::optional<QString> FirstRunSetupModel::offeredModel() const
{
    if (!m_probes.speechModels || m_controller.policy().effectiveEngineKind() != EngineKind::OnDevice)
        return std::nullopt;
    // A running download keeps its model on offer even when another is usable, so its row does not
    // vanish halfway. The folder test below makes the same exception.
    if (m_probes.speechModels->hasUsableModel() && !m_probes.speechModels->downloadingFile())
        return std::nullopt;
    if (m_probes.speechModels->folderAccess().problem() && !m_probes.speechModels->downloadingFile())
        return std::nullopt;
    // The file being downloaded goes before the recommended one: if b is downloading while a is
    // recommended, b is returned.
    return m_probes.speechModels->downloadingFile().value_or(m_probes.speechModels->recommended().fileName);
}

bool FirstRunSetupModel::micKeyWarningShown() const
{
    // A failed registration matters only while the user has the microphone key switched on.
    return m_controller.settings().micKeyEnabled() && m_controller.keyBindings().micKeyFailed();
}

// Gathers the controller's values once, so the static tryInstruction() can work from plain data
// without a controller.
FirstRunSetupModel::KeyState FirstRunSetupModel::keyState() const
{
    return KeyState{
        .effectiveToggleHotkey = m_controller.keyBindings().effectiveToggleHotkey(),
        .hotkeyLabel = m_controller.hotkeyLabel(),
        .micKeyEnabled = m_controller.settings().micKeyEnabled(),
        .micKeyFailed = m_controller.keyBindings().micKeyFailed(),
        .pushToTalkEnabled = m_controller.settings().pushToTalkEnabled(),
        .pushToTalkKey = m_controller.settings().pushToTalkKey(),
    };
}

QString FirstRunSetupModel::tryInstruction() const
{
    return tryInstruction(keyState());
}

QString FirstRunSetupModel::tryInstruction(const KeyState& keys)
{
    // Without a toggle key the text leads to the tray menu and returns early, leaving out
    // push-to-talk even when it is enabled.
    if (!keys.effectiveToggleHotkey)
        return QStringLiteral("録音のキーが、ほかのアプリに使われていて登録できませんでした。トレイの Veskaro のアイコンを"
                              "クリックして「録音開始」から始めてください。キーの変え方は、下の「使い方をひらく」の③にあります。");
    QString keySentence = keys.hotkeyLabel + QStringLiteral(" を1回押して話し、もう1回押すと止まります。");
    // A microphone key that failed to register is left out, so the text does not suggest a key
    // that does nothing.
    if (keys.micKeyEnabled && !keys.micKeyFailed)
        keySentence += QStringLiteral("マイクの印のキーでも、同じように始めて止められます。");
    const QString lead = QStringLiteral("下の欄にカーソルがある状態で、");
    // With push-to-talk on, the order is the cursor advice, the hold sentence, the toggle sentence
    // and, if it applies, the microphone key. With it off, only the hold sentence is missing.
    if (keys.pushToTalkEnabled)
        return lead + PushToTalkKeys::displayName(keys.pushToTalkKey)
             + QStringLiteral(" を押しながら話して、話し終えたら指を離してください。") + keySentence;
    return lead + keySentence;
}

// Offered once a dictation could succeed, because before that a key without effect may be due to
// an unfinished step.
bool FirstRunSetupModel::pushToTalkButtonShown() const
{
    return readyToTry() && m_controller.settings().pushToTalkEnabled();
}

QString FirstRunSetupModel::pushToTalkFallbackHint() const
{
    return pushToTalkFallbackHint(m_controller.settings().pushToTalkKey());
}

QString FirstRunSetupModel::pushToTalkFallbackHint(PushToTalkKey key)
{
    // The fn key gets its own text because the keyboard handles it internally, so on Linux no
    // press of it can be used.
    if (key == PushToTalkKey::FnKey)
        return QStringLiteral("押しても何も起きないときは、長押しのキーを変えられます（fn キーはキーボードの中で処理されるため、"
                              "Linux では使えません）。");
    return QStringLiteral("押しても何も起きないときは、長押しのキーを変えられます。");
}

QString FirstRunSetupModel::pushToTalkButtonLabel() const
{
    return QStringLiteral("キーを押して登録…（現在: ") + PushToTalkKeys::shortName(m_controller.settings().pushToTalkKey())
         + QStringLiteral("）");
}

} // namespace veskaro
