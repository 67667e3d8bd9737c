// SPDX-License-Identifier: MIT
// A scratch user of the real program: the settings select the cloud
// recogniser and Claude formatting, both pointed at one local stand-in
// server; both keys are in the session's key ring (removed again at the
// end); a Japanese utterance is ready to be spoken into the virtual
// microphone.
#pragma once

#include <functional>

#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include <QString>

#include "core/shell/key_ring.h"
#include "program_under_test.h"
#include "support/http_test_server.h"

// Failure messages show texts as text, not as code units.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace veskaro::e2e {

class DictationFixture : public ::testing::Test {
public:
    // The session's key ring, which the program under test reads too. The
    // test program's main owns it and the store beneath it for the whole run,
    // and clears these before they go: QtKeychain allows one client per
    // process (a second client's thread crashes it), and GoogleTest builds
    // each fixture itself, with no way to hand it an object, so the one
    // client reaches the fixtures through these two pointers.
    static inline KeyRing* sessionKeyRing = nullptr;
    static inline SecretStore* sessionStore = nullptr;

protected:
    void SetUp() override;
    void TearDown() override;

    // One dictation: the hot key, the utterance into the microphone until the
    // recording holds all of it, the hot key again. `pressToggle` stands in
    // for the hot key where the desktop delivers it (a portal's shortcut).
    void dictate(const std::function<void()>& pressToggle = {});
    // A generated speech model (random weights, one word) in the models
    // folder, decoding at most `maxTokens` tokens on 2 threads, and no
    // formatting step: the text as recognised on the device.
    void installGeneratedModel(int maxTokens);

    [[nodiscard]] std::vector<testing::RecordedRequest> requestsTo(const QString& path) const;
    // The program's log and output, for a failure message.
    [[nodiscard]] std::string diagnostics();

    // Starts or stops a dictation: the hot key through XTest unless a test
    // chooses another way in.
    std::function<bool()> toggle;

    ProgramUnderTest program; // first: it points the XDG folders at its home
    testing::HttpTestServer server;
    QString elevenLabsKey;
    QString anthropicKey;
    QString speechPath;
    double speechSeconds = 0;
};

[[nodiscard]] QByteArray readBytes(const QString& path);
[[nodiscard]] QString readText(const QString& path);
// A generated speech model (random weights, wired to say one word) in the
// models folder, as the checklist's download leaves one.
void installGeneratedModelFile();

// The largest sample of a 16-bit WAV as a fraction of full scale; 0 when the
// file cannot be read as one.
[[nodiscard]] double recordingPeak(const QString& path);
// Seconds of audio a WAV holds by its size and header, 0 when unreadable.
[[nodiscard]] double recordedSeconds(const QString& path);

} // namespace veskaro::e2e
