// SPDX-License-Identifier: MIT
// A controller ready to dictate: a microphone, scripted recognisers and
// formatters, a front application and a history folder, on virtual time.
#pragma once

#include <type_traits>
#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>

#include "controller_fixture.h"
#include "core/audio/wav_duration.h"
#include "core/history/history_text.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"
#include "fake_dictation_engines.h"

namespace veskaro::testing {

// A future that already holds its value (Qt 6.6 renamed the call).
template <typename T>
QFuture<std::decay_t<T>> readyFuture(T&& value)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    return QtFuture::makeReadyValueFuture(std::forward<T>(value));
#else
    return QtFuture::makeReadyFuture(std::forward<T>(value));
#endif
}

// Every recording lasts as long as the test says.
class FixedDuration final : public AudioDuration {
public:
    double audioSeconds(const std::optional<QString>& path) const override { return path ? seconds : 0; }
    double seconds = 3;
};

class SessionTest : public ControllerTest {
protected:
    SessionTest()
    {
        audioInput.setDevices({AudioInputDevice{1, QStringLiteral("mic1"), QStringLiteral("テストマイク")}},
                              QStringLiteral("mic1"));
        workspace.frontmost = FrontmostApplication{4242, QStringLiteral("org.example.editor"), QStringLiteral("エディタ")};
        customise = [this](ControllerServices& s) {
            s.formatters = &engines;
            s.recognisers = &engines.recognisers();
            s.workspace = &workspace;
            s.audioDuration = &duration;
            s.readSecureField = [this]() -> QFuture<std::optional<bool>> {
                if (probeCannotTell)
                    return readyFuture(std::optional<bool>());
                if (secureProbe)
                    return readyFuture(std::optional<bool>(*secureProbe));
                return lateProbe->future(); // never answers
            };
            s.readScreenContext = [this]() -> QFuture<std::optional<ScreenContext>> {
                return readyFuture(screen);
            };
        };
        lateProbe->start();
    }

    // The cloud engine with its key, idle.
    AppController& ready(EngineKind engine = ElevenLabsRecogniser::kind)
    {
        defaults.setString(QStringLiteral("engineKind"), engine.rawValue());
        AppController& c = make();
        clock.runDue();
        waitFor([&] { return !c.startup().isEnginePreparing(); }, 2000);
        c.setStatus(AppController::Status::idle());
        return c;
    }

    // Toggle on, wait for the microphone, speak for `seconds`.
    void record(AppController& c, double seconds = 3)
    {
        c.session().toggle();
        ASSERT_TRUE(waitFor([&] { return c.status().kind == AppController::Status::Kind::Recording; }, 3000))
            << c.statusLine().toStdString();
        speak();
        clock.advance(std::chrono::milliseconds(qint64(seconds * 1000)));
    }
    void speak()
    {
        audioInput.deliver(FakeAudioInput::constantBuffer(AudioFormat::floatDeinterleaved(48000, 1), 4800, 0.5f));
    }
    void dictate(AppController& c, double seconds = 3)
    {
        record(c, seconds);
        c.session().toggle();
    }

    // The recording of the last dictation and its history text.
    std::optional<QString> lastWav() const
    {
        const QFileInfoList wavs = QDir(dir.path() + QStringLiteral("/history")).entryInfoList({QStringLiteral("*.wav")}, QDir::Files, QDir::Time);
        if (wavs.isEmpty())
            return std::nullopt;
        return wavs.first().absoluteFilePath();
    }
    QStringList historyFiles() const
    {
        return QDir(dir.path() + QStringLiteral("/history")).entryList(QDir::Files, QDir::Name);
    }
    std::optional<QString> sidecar() const
    {
        const QStringList txt = QDir(dir.path() + QStringLiteral("/history")).entryList({QStringLiteral("*.txt")}, QDir::Files);
        if (txt.isEmpty())
            return std::nullopt;
        QFile f(dir.path() + QStringLiteral("/history/") + txt.first());
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QString::fromUtf8(f.readAll());
    }
    bool logHas(const QString& fragment) const
    {
        for (const QString& line : logLines())
            if (line.contains(fragment))
                return true;
        return false;
    }

    FakeDictationEngines engines{clock};
    FixedDuration duration;
    std::optional<bool> secureProbe = false;
    // The probe answers at once that it cannot tell (no accessibility).
    bool probeCannotTell = false;
    // Kept for the whole run: a watcher may still look at it after the test.
    QPromise<std::optional<bool>>* lateProbe = new QPromise<std::optional<bool>>();
    std::optional<ScreenContext> screen;
};

} // namespace veskaro::testing
