// SPDX-License-Identifier: MIT
// Our own share of a dictation, with the cloud stand-in answering at once, on
// the X server of the test session (scripts/test's, or any Xvfb with the
// accessibility bus on and a Secret Service on the session bus). The
// controller runs with the real recorder (fed 10 s of audio through the
// in-memory microphone), the real cloud client sending to a local server,
// the user's dictionary of 1,200 rules, formatting off, and the real
// inserter typing into a real Qt field. Each dictation gives two figures:
//   stop_to_upload   from the stop key to the whole upload at the server
//                    (recording finished, FLAC made, key read, sent); goal 60 ms
//   reply_to_field   from the recognition answer leaving the stand-in to the
//                    text in the field (the answer's way in, text stages,
//                    dictionary, delivery, paste); goal within 2.5 times the
//                    paste floor. The stand-in's own work on its answer
//                    (httplib compresses it at brotli's top quality, about a
//                    millisecond) is no part of it: it is printed apart
//   paste_floor      the same text put on the clipboard and pasted with Ctrl+V
//                    into the same field, nothing else: measured in every
//                    round beside the dictation, so that the ratio holds on a
//                    busy machine
// The text is in the field when the field's own program says it changed.
// Medians and 95th percentiles are reported in milliseconds of real time,
// and the time line of the steps after the reply, median and 95th percentile
// (printed at the end):
// delivery reached, the inserter's first question, Ctrl+V queued, the
// insertion's trace, the controller idle, the field's first and last
// question for the clipboard, the text in the field, and the same steps of
// the paste floor; with the number of front-application lookups on
// the main thread and the time they took, and those of the read ahead.
// The same dictations run a second time on Sway (OwnShareOnSway): a headless
// Sway started here, a Qt field running natively on Wayland, and the layers
// the program picks on a wlroots desktop (the virtual keyboard, the
// data-control clipboard, the application in front from the accessibility
// tree); its paste floor is the data-control copy and the virtual Ctrl+V.
// Run after the X11 one in the same process, it also gives its figures as a
// multiple of the X11 ones (bench/wayland_figures.sh prints both).
// Run it inside a headless session of its own:
//   bench/run_in_session.sh build/bench/dictation_session_bench --benchmark_filter=OwnShare
// Parts of the first figure are measured apart: the upload body, the key
// ring read, the cloud client alone, and the floor of a bare POST of the same
// size to the same server.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QClipboard>
#include <QAbstractNativeEventFilter>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include "app/controller/app_controller.h"
#include "app/dictation/dictation_formatters.h"
#include "app/settings/app_settings.h"
#include "app/settings/settings_keys.h"
#include "core/audio/audio_input_devices.h"
#include "core/audio/audio_recorder.h"
#include "core/dictionary/regex_guard.h"
#include "core/dictionary/user_dictionary.h"
#include "core/formatting/custom_format_mode_store.h"
#include "core/insertion/text_inserter.h"
#include "core/kit/clock.h"
#include "core/kit/user_content_notifications.h"
#include "core/recognition/cloud/eleven_labs_engine.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"
#include "core/recognition/cloud/scribe_audio_payload.h"
#include "core/recognition/common/engine_registry.h"
#include "core/recognition/on_device/on_device_recogniser.h"
#include "core/recognition/on_device/on_device_speech_engine.h"
#include "core/shell/app_data_directory.h"
#include "core/shell/diagnostic_log.h"
#include "core/shell/key_ring.h"
#include "core/triggers/hotkey_manager.h"
#include "platform/linux/atspi/atspi_accessibility.h"
#include "platform/linux/atspi/atspi_workspace.h"
#include "platform/linux/dbus/qtkeychain_secret_store.h"
#include "platform/linux/ffmpeg/ffmpeg_module.h"
#include "platform/linux/wayland/wayland_keyboard_output.h"
#include "platform/linux/wayland/wlr_data_control_pasteboard.h"
#include "platform/linux/x11/qt_pasteboard.h"
#include "platform/linux/x11/x11_keyboard_output.h"
#include "platform/linux/x11/x11_workspace.h"
#include "platform/testing/fake_audio_input.h"
#include "platform/testing/fake_global_hot_keys.h"
#include "platform/testing/fake_login_item.h"
#include "platform/testing/fake_on_device_speech.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/fields_window_process.h"
#include "support/headless_sway.h"
#include "support/http_test_server.h"
#include "support/pending_task.h"
#include "user_rule_set.h"

using namespace veskaro;
using namespace Qt::Literals::StringLiterals;
using SteadyClock = std::chrono::steady_clock;

// X11 last: its macros break Qt's headers.
#include <xcb/xproto.h>

namespace {

// What main builds once and hands to every benchmark: the real clock, and the
// key ring over the one QtKeychain client of the process (a second client's
// thread crashes it).
struct BenchEnvironment {
    RealClock& clock;
    KeyRing& keyRing;
    RegexGuard& regexGuard;
};

// What the stand-in recognised: a sentence none of the rules changes, so that
// every rule is tried on it.
const QString kTranscript = u"本日の打ち合わせでは来週の発表資料について確認しました。担当は田中さんで、締め切りは金曜日です。"_s;
const QString kMicrophone = u"bench-mic"_s;
const QString kUsersClipboard = u"先ほどコピーした住所"_s;
constexpr double kRecordingSeconds = 10;
constexpr int kSampleRate = 48000;

QByteArray speechToTextAnswer(const QString& text)
{
    return R"({"language_code":"jpn","language_probability":0.98,"text":")" + text.toUtf8() + R"(","words":[]})";
}

// Ten seconds of a voice-like signal in 4,096-frame buffers: FLAC makes of it
// what it makes of speech, not of silence.
std::vector<PcmBuffer> recordingBuffers()
{
    const AudioFormat format = AudioFormat::floatDeinterleaved(kSampleRate, 1);
    std::vector<PcmBuffer> buffers;
    quint32 noise = 12345;
    const qint64 total = qint64(kRecordingSeconds * kSampleRate);
    for (qint64 at = 0; at < total; at += 4096) {
        const qint64 frames = std::min<qint64>(4096, total - at);
        auto buffer = PcmBuffer::make(format, frames);
        buffer->setFrameLength(frames);
        float* s = buffer->floatChannel(0);
        for (qint64 i = 0; i < frames; ++i) {
            const double t = double(at + i) / kSampleRate;
            noise = noise * 1664525u + 1013904223u;
            const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * t);
            s[i] = float(envelope * (0.3 * std::sin(2 * M_PI * 180 * t) + 0.15 * std::sin(2 * M_PI * 720 * t)) +
                         0.02 * (double(noise >> 8) / double(1 << 24) - 0.5));
        }
        buffers.push_back(std::move(*buffer));
    }
    return buffers;
}

// When each step of the current round happened; reset before the stop.
struct Steps {
    std::optional<SteadyClock::time_point> delivery, asked, pasteKey, traced, idle, clipboardAsked, clipboardRead;
    int frontmostLookups = 0; // on the main thread
    int frontmostLookupsAhead = 0; // on the read ahead's thread
    double frontmostMs = 0;
    bool armed = false;
};
Steps& steps()
{
    static Steps s;
    return s;
}
void mark(std::optional<SteadyClock::time_point>& step)
{
    if (steps().armed && !step)
        step = SteadyClock::now();
}

// The real layers, with a stamp at the calls that mark a step.
class ProbedAccessibility final : public Accessibility {
public:
    explicit ProbedAccessibility(Accessibility& inner) : m_inner(inner) {}
    // Stamps only the main thread's questions: the read ahead runs elsewhere.
    bool isTrusted(bool prompt) override
    {
        markOnMainThread();
        return m_inner.isTrusted(prompt);
    }
    quint64 focusChanges() const override
    {
        markOnMainThread();
        return m_inner.focusChanges();
    }
    std::optional<quint64> textChanges() const override { return m_inner.textChanges(); }
    FocusResult focusedElement() override
    {
        markOnMainThread();
        return m_inner.focusedElement();
    }
    std::optional<qint32> focusedApplicationPid() override { return m_inner.focusedApplicationPid(); }
    AccessibleElementPtr applicationFocusedElement(qint32 pid, int timeoutMs) override
    {
        return m_inner.applicationFocusedElement(pid, timeoutMs);
    }
    void primeApplication(qint32 pid) override { m_inner.primeApplication(pid); }

private:
    static void markOnMainThread()
    {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            mark(steps().asked);
    }
    Accessibility& m_inner;
};

class ProbedKeyboard final : public KeyboardOutput {
public:
    explicit ProbedKeyboard(KeyboardOutput& inner) : m_inner(inner) {}
    void pressPaste(std::function<void(bool)> done) override
    {
        mark(steps().pasteKey);
        m_inner.pressPaste(std::move(done));
    }
    void pressUndo() override { m_inner.pressUndo(); }
    void type(const QString& text, std::function<void(bool)> done) override { m_inner.type(text, std::move(done)); }
    std::optional<double> secondsSinceLastUserInput() override { return m_inner.secondsSinceLastUserInput(); }

private:
    KeyboardOutput& m_inner;
};

class ProbedWorkspace final : public Workspace {
public:
    explicit ProbedWorkspace(Workspace& inner) : m_inner(inner) {}
    std::optional<FrontmostApplication> frontmostApplication() override
    {
        const auto began = SteadyClock::now();
        auto app = m_inner.frontmostApplication();
        count(began);
        return app;
    }
    std::optional<qint32> frontmostProcess() override
    {
        const auto began = SteadyClock::now();
        auto pid = m_inner.frontmostProcess();
        count(began);
        return pid;
    }
    QList<FrontmostApplication> windowedApplications() override { return m_inner.windowedApplications(); }
    bool revealFiles(const QStringList& paths) override { return m_inner.revealFiles(paths); }
    bool openFolder(const QString& path) override { return m_inner.openFolder(path); }

private:
    static void count(SteadyClock::time_point began)
    {
        if (steps().armed && QThread::currentThread() != QCoreApplication::instance()->thread()) {
            ++steps().frontmostLookupsAhead;
        } else if (steps().armed) {
            ++steps().frontmostLookups;
            steps().frontmostMs += std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
        }
    }
    Workspace& m_inner;
};

// The field asks this process for the clipboard's targets, then for the
// text: the last request before the text appears is the text's.
class ClipboardReadProbe final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type == "xcb_generic_event_t"
            && (static_cast<xcb_generic_event_t*>(message)->response_type & 0x7f) == XCB_SELECTION_REQUEST
            && steps().armed) {
            mark(steps().clipboardAsked);
            steps().clipboardRead = SteadyClock::now();
        }
        return false;
    }
};

// On Wayland the field's read of our copy is seen on the connection's thread
// and reported here; X11's is seen by the event filter above.
class ProbedPasteboard final : public Pasteboard {
public:
    explicit ProbedPasteboard(Pasteboard& inner) : m_inner(inner) {}
    void setText(const QString& text) override { m_inner.setText(text); }
    std::optional<QStringList> types() override { return m_inner.types(); }
    std::optional<QString> text() override { return m_inner.text(); }
    std::optional<QList<Format>> formats() override { return m_inner.formats(); }
    qint64 changeCount() override { return m_inner.changeCount(); }
    bool writeText(const QString& text, const QList<Marker>& markers) override
    {
        const bool written = m_inner.writeText(text, markers);
        if (written && steps().armed)
            (void)m_inner.whenRead([](Reader) {
                mark(steps().clipboardRead);
                return true;
            });
        return written;
    }
    void writeFormats(const QList<Format>& formats) override { m_inner.writeFormats(formats); }
    void clear() override { m_inner.clear(); }
    bool whenRead(std::function<bool(Reader)> read) override { return m_inner.whenRead(std::move(read)); }

private:
    Pasteboard& m_inner;
};

// The layers the program picks on one kind of desktop, and the desktop's
// other side: the field's environment and another program's clipboard.
class Desktop {
public:
    virtual ~Desktop() = default;
    [[nodiscard]] virtual QString error() const { return {}; }
    virtual Pasteboard& pasteboard() = 0;
    virtual KeyboardOutput& keyboard() = 0;
    virtual Workspace& workspace() = 0;
    [[nodiscard]] virtual QProcessEnvironment fieldEnvironment() const { return QProcessEnvironment::systemEnvironment(); }
    // What the field's window must be before it takes keys.
    virtual bool focusReady(qint64) { return true; }
    // The user's own copy, made by another program (on X11, by this one:
    // the inserter borrows from whoever owns the clipboard).
    virtual void copyAsAnotherProgram(const QString& text) = 0;
    [[nodiscard]] virtual std::optional<QString> clipboardAsAnotherProgram() = 0;
};

class X11Desktop final : public Desktop {
public:
    Pasteboard& pasteboard() override { return m_pasteboard; }
    KeyboardOutput& keyboard() override { return m_keyboard; }
    Workspace& workspace() override { return m_workspace; }
    void copyAsAnotherProgram(const QString& text) override { QGuiApplication::clipboard()->setText(text); }
    std::optional<QString> clipboardAsAnotherProgram() override { return QGuiApplication::clipboard()->text(); }

private:
    QtPasteboard m_pasteboard;
    X11KeyboardOutput m_keyboard;
    X11Workspace m_workspace;
};

// What the program picks on a wlroots desktop. Its own windows would be on
// XWayland; here this process stays on the session's X server, which only
// the workspace's fallback (no accessible focus) asks.
class SwayDesktop final : public Desktop {
public:
    explicit SwayDesktop(Accessibility& accessibility)
        : m_sway(testing::HeadlessSway::installed() ? std::make_unique<testing::HeadlessSway>() : nullptr),
          m_workspace(accessibility, m_xwayland),
          m_keyboard(socket()),
          m_pasteboard(socket()),
          m_other(socket()),
          m_probed(m_pasteboard)
    {
    }
    QString error() const override
    {
        if (!testing::HeadlessSway::installed())
            return u"sway is not installed"_s;
        if (!m_sway || !m_sway->running())
            return u"the headless Sway did not start"_s;
        if (!m_keyboard.isAvailable() || !m_pasteboard.isAvailable() || !m_other.isAvailable())
            return u"Sway offers no virtual keyboard or data control"_s;
        return {};
    }
    Pasteboard& pasteboard() override { return m_probed; }
    KeyboardOutput& keyboard() override { return m_keyboard; }
    Workspace& workspace() override { return m_workspace; }
    QProcessEnvironment fieldEnvironment() const override
    {
        return m_sway ? m_sway->nativeClientEnvironment() : Desktop::fieldEnvironment();
    }
    bool focusReady(qint64 pid) override { return m_sway && m_sway->waitForFocus(pid); }
    void copyAsAnotherProgram(const QString& text) override { m_other.setText(text); }
    std::optional<QString> clipboardAsAnotherProgram() override { return m_other.text(); }

private:
    // Without a compositor the layers connect nowhere and say so.
    QByteArray socket() const
    {
        return m_sway && m_sway->running() ? m_sway->socketPath().toLocal8Bit() : QByteArrayLiteral("/nonexistent/wayland");
    }

    std::unique_ptr<testing::HeadlessSway> m_sway;
    X11Workspace m_xwayland;
    AtspiWorkspace m_workspace;
    WaylandKeyboardOutput m_keyboard;
    WlrDataControlPasteboard m_pasteboard;
    WlrDataControlPasteboard m_other;
    ProbedPasteboard m_probed;
};

enum class DesktopKind { X11, Sway };

std::unique_ptr<Desktop> makeDesktop(DesktopKind kind, Accessibility& accessibility)
{
    if (kind == DesktopKind::Sway)
        return std::make_unique<SwayDesktop>(accessibility);
    return std::make_unique<X11Desktop>();
}

struct Session {
    BenchEnvironment& env;
    QTemporaryDir dir;
    RealClock& clock = env.clock;
    FakeUserDefaults defaults;
    UserContentNotifications userContent;
    testing::HttpTestServer server;
    FakeAudioInput audioInput;
    AudioRecorder recorder{audioInput, clock};
    AudioInputDevices devices{audioInput};
    LazyFfmpegAudioFileDecoder decoder;
    LazySwrAudioConverterFactory converters;
    ElevenLabsEngine cloud{u"scribe_v2"_s, u"ja"_s, ScribeAudioPayload::Compression::Flac,
                           ElevenLabsServices{QUrl(server.url(QString())), &clock, &decoder, &converters, /*freeSpace=*/{}, &env.keyRing}};
    FakeOnDeviceSpeech onDeviceSpeech; // knows no language: the cloud path only
    OnDeviceSpeechEngine engine{u"ja-JP"_s, onDeviceSpeech, converters};
    // As the program registers them; no formatter runs.
    EngineRegistry recognisers{std::make_unique<OnDeviceRecogniser>(&engine)};
    RealDictationFormatters formatters{nullptr, nullptr};
    CustomFormatModeStore modeStore{dir.path() + u"/custom-modes.json"_s, clock, userContent};
    FakeLoginItem loginItem;
    FakeGlobalHotKeys globalHotKeys;
    HotkeyManager hotkeys{globalHotKeys};
    AtspiAccessibility accessibility;
    std::unique_ptr<Desktop> desktop;
    Pasteboard& pasteboard = desktop->pasteboard();
    KeyboardOutput& keyboard = desktop->keyboard();
    ProbedAccessibility probedAccessibility{accessibility};
    ProbedKeyboard probedKeyboard{keyboard};
    ProbedWorkspace probedWorkspace{desktop->workspace()};
    TextInserter inserter{{&probedAccessibility, &pasteboard, &probedKeyboard, &probedWorkspace, &clock},
                          [](std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); }};
    testing::FieldsWindow window{u"line"_s, desktop->fieldEnvironment()};
    ClipboardReadProbe clipboardProbe;
    std::vector<PcmBuffer> buffers = recordingBuffers();
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<AppController> controller;
    QString error;

    Session(BenchEnvironment& environment, DesktopKind kind)
        : env(environment), desktop(makeDesktop(kind, accessibility))
    {
        if (error = desktop->error(); !error.isEmpty())
            return;
        if (env.keyRing.save(u"sk_bench_key"_s, KeyRing::kElevenLabsService, KeyRing::kAccount) != KeyRing::Status::Success) {
            error = u"no Secret Service on the session bus"_s;
            return;
        }
        audioInput.setDevices({AudioInputDevice{1, kMicrophone, u"Bench microphone"_s}}, kMicrophone);
        defaults.setString(SettingsKeys::engineKind, u"elevenlabs"_s);
        defaults.setBool(u"formatterEnabled"_s, false);
        defaults.setString(SettingsKeys::formatMode, u"standard"_s);
        defaults.setBool(SettingsKeys::autoModeMigrated, true);
        defaults.setBool(u"feedbackSoundsEnabled"_s, false);
        defaults.setBool(u"waveformPanelEnabled"_s, false);
        defaults.setBool(u"livePreviewEnabled"_s, false);
        UserDictionary::File file;
        file.rules = bench::userRuleSet(1000, 200);
        const QString dictionaryPath = dir.path() + u"/dictionary.json"_s;
        if (!UserDictionary(dictionaryPath, defaults, clock, userContent).save(file)) {
            error = u"could not write the dictionary"_s;
            return;
        }
        server.script("POST", u"/v1/speech-to-text"_s,
                      {testing::HttpTestServer::answer(200, speechToTextAnswer(kTranscript))});

        ControllerServices s;
        s.defaults = &defaults;
        s.clock = &clock;
        s.userContent = &userContent;
        s.regexGuard = &env.regexGuard;
        s.engine = &engine;
        recognisers.add(std::make_unique<ElevenLabsRecogniser>(&cloud));
        s.recognisers = &recognisers;
        s.formatters = &formatters;
        s.customModeStore = &modeStore;
        s.recorder = &recorder;
        s.inputDevices = &devices;
        s.hotkey = &hotkeys;
        s.inserter = &inserter;
        s.pasteboard = &pasteboard;
        s.workspace = &probedWorkspace;
        s.outputIsWireless = [] { return false; };
        s.decideFirstRunSetup = [] { return false; };
        s.onDeviceFormatterAvailable = [] { return false; };
        s.keyRing = &env.keyRing;
        s.claudeKeyPresent = [] { return false; };
        s.prepareCloudUpload = [] { loadFfmpegModule(); };
        s.historyFolder = dir.path() + u"/history"_s;
        s.dictionaryPath = dictionaryPath;
        s.snippetsPath = dir.path() + u"/snippets.json"_s;
        settings = std::make_unique<AppSettings>(AppSettings::Services{.defaults = &defaults,
                                                                       .clock = &clock,
                                                                       .loginItem = &loginItem,
                                                                       .inputDevices = &devices,
                                                                       .customModeStore = &modeStore,
                                                                       .recognisers = recognisers.kinds()});
        s.settings = settings.get();
        controller = std::make_unique<AppController>(std::move(s));
        QObject::connect(controller.get(), &AppController::lastTextChanged, [] { mark(steps().delivery); });
        QObject::connect(controller.get(), &AppController::statusChanged, [this] {
            if (isIdle())
                mark(steps().idle);
        });
        // The controller's own trace handler stays; the stamp comes first.
        inserter.onInsertionTrace = [trace = inserter.onInsertionTrace](auto path, auto app, auto role) {
            mark(steps().traced);
            if (trace)
                trace(path, app, role);
        };
        if (kind == DesktopKind::X11)
            QCoreApplication::instance()->installNativeEventFilter(&clipboardProbe);

        if (!window.waitReady() || !desktop->focusReady(window.pid())) {
            error = u"the field window did not start"_s;
            return;
        }
        testing::waitFor([this] {
            auto f = accessibility.focusedElement();
            return f.element && f.element->processId() == window.pid();
        }, 5000);
    }
    ~Session()
    {
        QCoreApplication::instance()->removeNativeEventFilter(&clipboardProbe);
        (void)env.keyRing.deleteItem(KeyRing::kElevenLabsService, KeyRing::kAccount);
    }

    bool isIdle() const { return controller->status().kind == AppController::Status::Kind::Idle; }
    bool isRecording() const { return controller->status().kind == AppController::Status::Kind::Recording; }
};

struct Figures {
    std::vector<double> stopToUpload;
    std::vector<double> replyToField;
    std::vector<double> pasteFloor;
    // Milliseconds after the reply, per step; absent steps are left out.
    std::map<std::string, std::vector<double>> timeline;
    std::vector<double> frontmostLookups, frontmostLookupsAhead, frontmostMs;
};

void report(benchmark::State& state, const char* name, std::vector<double> ms)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters[std::string(name) + "_median_ms"] = ms[ms.size() / 2];
    state.counters[std::string(name) + "_p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

double milliseconds(SteadyClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The bare paste of the same text into the same field, from the clipboard
// write to the text in the field; nullopt when it did not land. Its own time
// line, from the write: the field's first question to this process (the
// clipboard's formats), its last (the text), and the text in the field.
struct Floor {
    double ms = 0;
    std::optional<double> asked, read;
};

std::optional<Floor> pasteFloor(Session& s)
{
    s.window.command("clear line");
    s.window.waitForText(u"line"_s, QString());
    steps() = Steps{};
    steps().armed = true;
    const auto began = SteadyClock::now();
    s.pasteboard.setText(kTranscript);
    s.keyboard.pressPaste();
    const bool landed = s.window.waitForText(u"line"_s, kTranscript, 5000);
    steps().armed = false;
    if (!landed)
        return std::nullopt;
    Floor floor;
    floor.ms = milliseconds(SteadyClock::time_point(std::chrono::nanoseconds(s.window.changedAt(u"line"_s))) - began);
    if (steps().clipboardAsked)
        floor.asked = milliseconds(*steps().clipboardAsked - began);
    if (steps().clipboardRead)
        floor.read = milliseconds(*steps().clipboardRead - began);
    return floor;
}

// The X11 figures of this process's run, for the Sway run's ratios.
struct X11Medians {
    double replyToField = 0;
    double replyToFieldP95 = 0;
    double floor = 0;
};
std::optional<X11Medians>& x11Medians()
{
    static std::optional<X11Medians> m;
    return m;
}

double p95(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 95 / 100)];
}

void dictationOwnShare(benchmark::State& state, BenchEnvironment& env, DesktopKind kind)
{
    Session s(env, kind);
    if (!s.error.isEmpty()) {
        state.SkipWithError(s.error.toStdString().c_str());
        return;
    }
    // The start-up's on-device preparation ends in its error on this desktop;
    // a dictation may start from there.
    testing::waitFor([&] { return s.controller->status().kind != AppController::Status::Kind::Preparing; }, 5000);
    Figures figures;
    for (auto _ : state) {
        const auto floor = pasteFloor(s);
        if (!floor) {
            state.SkipWithError("the bare paste did not land");
            return;
        }
        s.desktop->copyAsAnotherProgram(kUsersClipboard);
        testing::waitFor([&] { return s.desktop->clipboardAsAnotherProgram() == kUsersClipboard; }, 3000);
        s.window.command("clear line");
        s.window.waitForText(u"line"_s, QString());
        s.server.clearRequests();

        s.controller->session().toggle();
        if (!testing::waitFor([&] { return s.isRecording(); }, 5000)) {
            state.SkipWithError("the recording did not start");
            return;
        }
        for (const PcmBuffer& buffer : s.buffers)
            s.audioInput.deliver(buffer);

        steps() = Steps{};
        steps().armed = true;
        const auto stopped = SteadyClock::now();
        s.controller->session().toggle();
        if (!testing::waitFor([&] { return s.server.requestCount() > 0; }, 5000)) {
            state.SkipWithError("no upload reached the server");
            return;
        }
        const auto uploaded = s.server.requests().front().receivedAt;
        // The whole dictation, through every stage.
        if (!s.window.waitForText(u"line"_s, kTranscript, 5000)) {
            state.SkipWithError(("the field holds " + s.window.text(u"line"_s).toStdString()).c_str());
            return;
        }
        // When the field itself changed: this process may notice later.
        const auto landed = SteadyClock::time_point(std::chrono::nanoseconds(s.window.changedAt(u"line"_s)));
        testing::waitFor([&] { return s.isIdle(); }, 5000);
        steps().armed = false;
        // The stand-in notes its answer once it has been written.
        testing::waitFor([&] { return s.server.requests().front().answeredAt.has_value(); }, 1000);
        const auto replied = s.server.requests().front().answeredAt;
        if (!replied) {
            state.SkipWithError("the stand-in did not note its answer");
            return;
        }
        // The inserter gives the user's clipboard back after its paste
        // checks; a dictation that came sooner would find the clipboard still
        // lent and type instead. Users speak seconds apart: wait for it.
        if (!testing::waitFor([&] { return s.desktop->clipboardAsAnotherProgram() == kUsersClipboard; }, 10000)) {
            state.SkipWithError("the clipboard was not given back");
            return;
        }

        figures.stopToUpload.push_back(milliseconds(uploaded - stopped));
        figures.replyToField.push_back(milliseconds(landed - *replied));
        figures.pasteFloor.push_back(floor->ms);
        if (floor->asked)
            figures.timeline["f1 floor: clipboard asked"].push_back(*floor->asked);
        if (floor->read)
            figures.timeline["f2 floor: clipboard read"].push_back(*floor->read);
        figures.timeline["f3 floor: text in the field"].push_back(floor->ms);
        const auto at = [&](const char* name, const std::optional<SteadyClock::time_point>& step) {
            if (step)
                figures.timeline[name].push_back(milliseconds(*step - *replied));
        };
        at("1 delivery reached", steps().delivery);
        at("2 inserter's first question", steps().asked);
        at("3 Ctrl+V queued", steps().pasteKey);
        at("4 insertion traced", steps().traced);
        at("5a clipboard asked by the field", steps().clipboardAsked);
        at("5b clipboard read by the field", steps().clipboardRead);
        at("6 controller idle", steps().idle);
        figures.timeline["7 text in the field"].push_back(milliseconds(landed - *replied));
        figures.timeline["s  stand-in: answer out after the request"].push_back(milliseconds(*replied - uploaded));
        figures.frontmostLookups.push_back(steps().frontmostLookups);
        figures.frontmostLookupsAhead.push_back(steps().frontmostLookupsAhead);
        figures.frontmostMs.push_back(steps().frontmostMs);
        state.SetIterationTime(std::chrono::duration<double>(landed - stopped).count());
    }
    report(state, "stop_to_upload", figures.stopToUpload);
    report(state, "reply_to_field", figures.replyToField);
    report(state, "paste_floor", figures.pasteFloor);
    if (!figures.pasteFloor.empty()) {
        state.counters["reply_to_field_median_per_floor"] = median(figures.replyToField) / median(figures.pasteFloor);
        state.counters["reply_to_field_p95_per_floor_median"] = p95(figures.replyToField) / median(figures.pasteFloor);
    }
    if (kind == DesktopKind::X11 && !figures.replyToField.empty())
        x11Medians() = X11Medians{median(figures.replyToField), p95(figures.replyToField), median(figures.pasteFloor)};
    if (kind == DesktopKind::Sway && x11Medians() && !figures.replyToField.empty()) {
        const X11Medians& x11 = *x11Medians();
        const double p50 = median(figures.replyToField), high = p95(figures.replyToField);
        state.counters["reply_to_field_median_per_x11"] = p50 / x11.replyToField;
        state.counters["reply_to_field_p95_per_x11"] = high / x11.replyToFieldP95;
        std::printf("\nReply to text in the field, same run (ms):\n"
                    "  X11   p50 %6.2f  p95 %6.2f  paste floor p50 %5.2f  p50 per floor %.2f\n"
                    "  Sway  p50 %6.2f  p95 %6.2f  paste floor p50 %5.2f  p50 per floor %.2f\n"
                    "  Sway per X11: p50 %.2f, p95 %.2f\n",
                    x11.replyToField, x11.replyToFieldP95, x11.floor, x11.replyToField / x11.floor, p50, high,
                    median(figures.pasteFloor), p50 / median(figures.pasteFloor), p50 / x11.replyToField,
                    high / x11.replyToFieldP95);
    }
    std::printf("\nAfter the reply on %s (ms over %zu dictations):\n",
                kind == DesktopKind::Sway ? "Sway" : "X11", figures.replyToField.size());
    std::printf("  %-41s %6s  %6s\n", "", "p50", "p95");
    for (const auto& [name, ms] : figures.timeline)
        std::printf("  %-41s %6.2f  %6.2f  (%zu rounds)\n", name.c_str(), median(ms), p95(ms), ms.size());
    std::printf("  front-application lookups per dictation on the main thread: %.0f, %.2f ms (read ahead: %.0f)\n",
                median(figures.frontmostLookups), median(figures.frontmostMs), median(figures.frontmostLookupsAhead));
}

void BM_DictationOwnShare(benchmark::State& state, BenchEnvironment& env)
{
    dictationOwnShare(state, env, DesktopKind::X11);
}

// Registered after the X11 run, so that one process gives both and the ratio.
void BM_DictationOwnShareOnSway(benchmark::State& state, BenchEnvironment& env)
{
    dictationOwnShare(state, env, DesktopKind::Sway);
}

// Two parts of the stop-to-upload figure on their own.

// A 10 s recording made by the real recorder, in `folder`.
QString tenSecondRecording(const QString& folder, RealClock& clock)
{
    FakeAudioInput input;
    input.setDevices({AudioInputDevice{1, kMicrophone, u"Bench microphone"_s}}, kMicrophone);
    AudioRecorder recorder(input, clock);
    if (!recorder.start(folder, {}).hasValue())
        return {};
    for (const PcmBuffer& buffer : recordingBuffers())
        input.deliver(buffer);
    recorder.stop();
    return recorder.filePath().value_or(QString());
}

// The upload body of a 10 s recording: decoded, brought down to 16 kHz and
// made FLAC.
void BM_UploadBodyOfTenSeconds(benchmark::State& state, BenchEnvironment& env)
{
    QTemporaryDir dir;
    const QString path = tenSecondRecording(dir.path(), env.clock);
    if (path.isEmpty()) {
        state.SkipWithError("the recorder did not start");
        return;
    }
    LazyFfmpegAudioFileDecoder decoder;
    LazySwrAudioConverterFactory converters;
    for (auto _ : state) {
        auto payload = ScribeAudioPayload::make(path, ScribeAudioPayload::Compression::Flac, decoder, converters);
        if (!payload || !payload->isFLAC) {
            state.SkipWithError("no FLAC body");
            return;
        }
        state.counters["body_kb"] = double(payload->byteCount) / 1024;
    }
}

// The cloud client alone: from asking for the recognition of a 10 s
// recording to the whole upload at the server (key, body, sending).
void BM_CloudClientUploadOfTenSeconds(benchmark::State& state, BenchEnvironment& env)
{
    QTemporaryDir dir;
    const QString path = tenSecondRecording(dir.path(), env.clock);
    testing::HttpTestServer server;
    server.script("POST", u"/v1/speech-to-text"_s,
                  {testing::HttpTestServer::answer(200, speechToTextAnswer(kTranscript))});
    LazyFfmpegAudioFileDecoder decoder;
    LazySwrAudioConverterFactory converters;
    ElevenLabsEngine cloud(u"scribe_v2"_s, u"ja"_s, ScribeAudioPayload::Compression::Flac,
                           ElevenLabsServices{QUrl(server.url(QString())), &env.clock, &decoder, &converters, /*freeSpace=*/{}, &env.keyRing});
    if (path.isEmpty()
        || env.keyRing.save(u"sk_bench_key"_s, KeyRing::kElevenLabsService, KeyRing::kAccount) != KeyRing::Status::Success) {
        state.SkipWithError("no recording or no key ring");
        return;
    }
    loadFfmpegModule();
    std::vector<double> ms;
    for (auto _ : state) {
        server.clearRequests();
        const auto asked = SteadyClock::now();
        testing::Pending recognised(cloud.transcribeDictation(path, kRecordingSeconds));
        if (!testing::waitFor([&] { return recognised.done(); }, 5000) || !recognised.result().hasValue()) {
            state.SkipWithError("the upload failed");
            break;
        }
        const double elapsed = milliseconds(server.requests().front().receivedAt - asked);
        ms.push_back(elapsed);
        state.SetIterationTime(elapsed / 1000);
    }
    (void)env.keyRing.deleteItem(KeyRing::kElevenLabsService, KeyRing::kAccount);
    report(state, "upload", ms);
}

// The floor under the upload: a bare POST of a body of the FLAC upload's
// size to the same local server, nothing of ours in it; and the way in of
// its answer, from leaving the server to Qt's finished reply.
void BM_BarePostFloor(benchmark::State& state)
{
    testing::HttpTestServer server;
    server.script("POST", u"/floor"_s, {testing::HttpTestServer::answer(200, "{}")});
    QNetworkAccessManager network;
    const QByteArray body(int(state.range(0)), 'a');
    std::vector<double> ms;
    // The answer's way in: from leaving the server to Qt's finished reply,
    // the floor under the dictation's first step after the reply.
    std::vector<double> answerIn;
    for (auto _ : state) {
        server.clearRequests();
        const auto asked = SteadyClock::now();
        QNetworkRequest request(QUrl(server.url(u"/floor"_s)));
        request.setRawHeader("Content-Type", "application/octet-stream");
        QNetworkReply* reply = network.post(request, body);
        std::optional<SteadyClock::time_point> finished;
        QObject::connect(reply, &QNetworkReply::finished, [&] { finished = SteadyClock::now(); });
        // The server notes its answer after writing it, which the reply may beat.
        const bool answered = testing::waitFor([&] {
            return reply->isFinished() && server.requestCount() > 0 && server.requests().front().answeredAt;
        }, 5000);
        reply->deleteLater();
        if (!answered || !finished) {
            state.SkipWithError("the post was not answered");
            break;
        }
        const double elapsed = milliseconds(server.requests().front().receivedAt - asked);
        ms.push_back(elapsed);
        answerIn.push_back(milliseconds(*finished - *server.requests().front().answeredAt));
        state.SetIterationTime(elapsed / 1000);
    }
    report(state, "post", ms);
    report(state, "answer_to_finished", answerIn);
}

// Reading the key from the desktop's key ring, as every upload does.
void BM_KeyRingRead(benchmark::State& state, BenchEnvironment& env)
{
    if (const auto status = env.keyRing.save(u"sk_bench_key"_s, KeyRing::kElevenLabsService, KeyRing::kAccount);
        status != KeyRing::Status::Success) {
        state.SkipWithError(KeyRing::statusMessage(status).toStdString().c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(env.keyRing.read(KeyRing::kElevenLabsService, KeyRing::kAccount));
    (void)env.keyRing.deleteItem(KeyRing::kElevenLabsService, KeyRing::kAccount);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "dictation_session_bench needs the X server of the test session\n");
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // A home of its own: the diagnostic log (with the insertion path of each
    // dictation) and the history are written there.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", QByteArray(home.path().toUtf8() + "/data"));
    qputenv("XDG_CONFIG_HOME", QByteArray(home.path().toUtf8() + "/config"));
    qputenv("XDG_CACHE_HOME", QByteArray(home.path().toUtf8() + "/cache"));
    AppDataDirectory::ensure(AppDataDirectory::path());
    RealClock clock;
    RegexGuard regexGuard(clock);
    QApplication app(argc, argv);
    // One store for the process, as in the application.
    QtKeychainSecretStore secrets;
    KeyRing keyRing(&secrets);
    BenchEnvironment env{clock, keyRing, regexGuard};
    benchmark::RegisterBenchmark("BM_DictationOwnShare", BM_DictationOwnShare, std::ref(env))
        ->UseManualTime()->Iterations(80)->Unit(benchmark::kMillisecond);
    // After the X11 run, so that one process gives both and the ratio.
    benchmark::RegisterBenchmark("BM_DictationOwnShareOnSway", BM_DictationOwnShareOnSway, std::ref(env))
        ->UseManualTime()->Iterations(80)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_UploadBodyOfTenSeconds", BM_UploadBodyOfTenSeconds, std::ref(env))
        ->Unit(benchmark::kMillisecond)->Iterations(20);
    benchmark::RegisterBenchmark("BM_CloudClientUploadOfTenSeconds", BM_CloudClientUploadOfTenSeconds, std::ref(env))
        ->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BarePostFloor", BM_BarePostFloor)
        ->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond)->Arg(198 * 1024);
    benchmark::RegisterBenchmark("BM_KeyRingRead", BM_KeyRingRead, std::ref(env))
        ->Unit(benchmark::kMillisecond)->Iterations(50);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
