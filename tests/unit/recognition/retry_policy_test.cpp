// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include <QProcess>
#include <QStandardPaths>

#include "core/recognition/cloud/eleven_labs_engine_error.h"
#include "core/recognition/common/recognition_retry_policy.h"
#include "platform/testing/fake_audio_file_decoder.h"
#include "support/temp_dir.h"

namespace veskaro {
namespace {

namespace Policy = RecognitionRetryPolicy;

// Checks when an empty cloud recognition result is tried again on the device, and the Japanese log
// lines that record what came of it. RecognitionRetryPolicyTest registers its recordings with a
// fake decoder, so the paths exist there and not on disk, and hands that decoder to the policy
// functions. RetryLogLineLocaleTest changes the numeric locale and LOCPATH, which belong to the
// whole process, so they have to be put back after the test.
class RecognitionRetryPolicyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 32,000 samples at 16 kHz last 2 s; the second file is known to the decoder but has no
        // frames.
        decoder.addFile(QStringLiteral("/rec/two.wav"), {.sampleRate = 16000, .channels = {std::vector<float>(32000)}});
        decoder.addFile(QStringLiteral("/rec/empty.wav"), {.sampleRate = 16000, .channels = {std::vector<float>()}});
    }
    FakeAudioFileDecoder decoder;
};

TEST_F(RecognitionRetryPolicyTest, RetriesOnlyAnEmptyCloudResultOfAReadableRecording)
{
    const std::optional<QString> two = QStringLiteral("/rec/two.wav");
    struct Row {
        const char* name;
        QString cloud;
        std::optional<double> recorded;
        std::optional<QString> path;
        bool onDevice;
        bool expected;
    };
    // In each row that expects false, a single condition fails while the others would allow the
    // retry. The length check passes from exactly 1 s, and when the recorded length is unknown,
    // the 2 s of the file itself count.
    const Row rows[] = {
        {"blanks and line breaks count as empty", QStringLiteral(" \n\u3000"), 2.0, two, false, true},
        {"a text is kept", QStringLiteral("はい"), 2.0, two, false, false},
        {"0.99 s is too short", QString(), 0.99, two, false, false},
        {"exactly 1 s qualifies", QString(), 1.0, two, false, true},
        {"unknown length leaves it to the file", QString(), std::nullopt, two, false, true},
        {"no recording", QString(), 2.0, std::nullopt, false, false},
        {"a file that is not audio", QString(), 2.0, QStringLiteral("/rec/notes.txt"), false, false},
        {"a file without frames", QString(), 2.0, QStringLiteral("/rec/empty.wav"), false, false},
        {"already on the device", QString(), 2.0, two, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Policy::shouldRetryOnDevice(row.cloud, row.recorded, row.path, row.onDevice, decoder), row.expected);
    }
    EXPECT_DOUBLE_EQ(Policy::audioSeconds(two, decoder), 2.0);
    EXPECT_DOUBLE_EQ(Policy::audioSeconds(std::nullopt, decoder), 0.0);
}

TEST_F(RecognitionRetryPolicyTest, OutcomeKeepsTheRetryTextAndWordsTheLogLine)
{
    const QString retried = QStringLiteral("  はい\n");
    // The text comes back untouched, and its blanks are counted too: two spaces, two kana and a
    // line break make the 5 in the line.
    EXPECT_EQ(Policy::rescueOutcome(retried, std::nullopt, 2.34),
              (Policy::RescueRecord{retried, QStringLiteral("クラウド認識が空 → 端末内でやり直し: 5字を回復（録音 2.3秒）")}));
    // After a failure the line says why the cloud failed.
    const QString cause = QStringLiteral("通信に失敗した（コード 3）");
    EXPECT_EQ(Policy::rescueOutcome(QStringLiteral("はい"), cause, 10.0),
              (Policy::RescueRecord{QStringLiteral("はい"),
                                    QStringLiteral("クラウド認識に失敗（通信に失敗した（コード 3））→ 端末内で拾い直し: 2字を回復（録音 10.0秒）")}));
    EXPECT_EQ(Policy::rescueOutcome(QStringLiteral(" "), cause, std::nullopt),
              (Policy::RescueRecord{std::nullopt,
                                    QStringLiteral("クラウド認識に失敗（通信に失敗した（コード 3））→ 端末内で拾い直したが、こちらも空（録音 長さ不明）")}));
    // 1.25 is stored exactly in binary, so it is a true tie; it goes to the even digit, 1.2 rather
    // than 1.3.
    EXPECT_EQ(Policy::rescueOutcome(QString(), std::nullopt, 1.25).logLine,
              QStringLiteral("クラウド認識が空 → 端末内でやり直したが、こちらも空（録音 1.2秒）"));
}

// Qt installs the user's locale at start-up; a locale whose decimal sign is a
// comma must not turn 2.3秒 into 2,3秒.
class RetryLogLineLocaleTest : public testing::TempDirTest {
protected:
    void TearDown() override
    {
        if (!m_oldNumeric.empty())
            std::setlocale(LC_NUMERIC, m_oldNumeric.c_str());
        if (m_hadLocPath)
            qputenv("LOCPATH", m_oldLocPath);
        else
            qunsetenv("LOCPATH");
    }

    // A locale of our own that only changes the decimal sign, compiled into
    // the test's folder; false when this machine cannot build one.
    bool useCommaLocale()
    {
        const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
        if (localedef.isEmpty())
            return false;
        writeFile(QStringLiteral("comma.src"), "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                                               "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"\"\n"
                                               "grouping -1\nEND LC_NUMERIC\n");
        QProcess build;
        // -c makes localedef write the locale despite warnings about the categories left out of
        // the source. If nothing usable was built, setlocale() below returns null and the test is
        // skipped.
        build.start(localedef, {QStringLiteral("-c"), QStringLiteral("-f"), QStringLiteral("ANSI_X3.4-1968"),
                                QStringLiteral("-i"), path(QStringLiteral("comma.src")), path(QStringLiteral("comma"))});
        if (!build.waitForFinished(30000))
            return false;
        m_oldNumeric = std::setlocale(LC_NUMERIC, nullptr);
        // qgetenv() gives an empty array for an unset variable as well as for an empty one, so
        // whether it was set is kept separately.
        m_hadLocPath = qEnvironmentVariableIsSet("LOCPATH");
        m_oldLocPath = qgetenv("LOCPATH");
        // Must come before setlocale(), which then searches this folder for a locale named comma,
        // the directory localedef has just written.
        qputenv("LOCPATH", root().toLocal8Bit());
        return std::setlocale(LC_NUMERIC, "comma") != nullptr;
    }

private:
    // Empty until useCommaLocale() has saved the old name, which tells TearDown() whether there is
    // a locale to restore. It is a copy because a later setlocale() may overwrite the string it
    // returned.
    std::string m_oldNumeric;
    bool m_hadLocPath = false;
    QByteArray m_oldLocPath;
};

TEST_F(RetryLogLineLocaleTest, LengthIsWrittenWithAFullStopWhateverTheLocale)
{
    if (!useCommaLocale())
        GTEST_SKIP() << "no locale with a decimal comma can be built here";
    EXPECT_EQ(Policy::retryFailedLogLine(2.34), QStringLiteral("クラウド認識が空 → 端末内でやり直したが、こちらも空（録音 2.3秒）"));
    EXPECT_EQ(Policy::retriedLogLine(3, 1.25), QStringLiteral("クラウド認識が空 → 端末内でやり直し: 3字を回復（録音 1.2秒）"));
}

TEST_F(RecognitionRetryPolicyTest, CloudFailureLineCarriesOnlyTheLogSafeText)
{
    // The service's own words are the user's to read; the log keeps the status.
    const CloudRecognitionFailure failure(
        ElevenLabsEngineError::http(401, QStringLiteral("Invalid API key"), QStringLiteral("invalid_api_key")));
    // Compared whole, so the message or the error code slipping into the log line would fail here.
    EXPECT_EQ(Policy::cloudFailureLogLine(failure.recognitionError()),
              QStringLiteral("クラウド認識に失敗: ElevenLabs APIエラー (HTTP 401)"));
    EXPECT_TRUE(failure.description().contains(QStringLiteral("Invalid API key")));
}

} // namespace
} // namespace veskaro
