// SPDX-License-Identifier: MIT
// whisper.cpp never sees a model file that is not whole: a generated model
// cut short or padded is refused by name, before and instead of loading, and
// so is adding it to the models folder, which keeps the model it had.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <ggml.h>

#include "core/recognition/models/speech_model_folder.h"
#include "core/recognition/models/speech_model_installer.h"
#include "core/recognition/models/whisper_model_file.h"
#include "platform/linux/ffmpeg/ffmpeg_audio_file_decoder.h"
#include "platform/linux/ffmpeg/swr_audio_converter.h"
#include "platform/linux/whisper/whisper_model.h"
#include "platform/linux/whisper/whisper_on_device_speech.h"
#include "support/pending_task.h"
#include "support/whisper_test_model.h"

namespace veskaro {
namespace {

// The file's own table of types agrees with the library that reads them.
TEST(WhisperModelFileCheckTest, TypeSizesAreGgmlsOwn)
{
    int known = 0;
    for (int type = 0; type < GGML_TYPE_COUNT; ++type) {
        // Types the table does not list are skipped, so the table may know fewer than ggml but may
        // not disagree with it.
        const auto layout = WhisperModelFile::typeLayout(type);
        if (!layout)
            continue;
        SCOPED_TRACE(ggml_type_name(ggml_type(type)));
        ++known;
        // Both numbers have to match, as a tensor's bytes are its elements / blockElements *
        // blockBytes: with ggml's Q4_0, 32 elements to 18 bytes, 64 elements take 36 bytes.
        EXPECT_EQ(layout->blockElements, ggml_blck_size(ggml_type(type)));
        EXPECT_EQ(size_t(layout->blockBytes), ggml_type_size(ggml_type(type)));
    }
    // Without a minimum, a table that knew no type at all would skip every round and pass.
    EXPECT_GE(known, 13);
    // An ftype describes a whole file and is numbered apart from the tensor types: in ggml, ftype
    // 7 stands for type 8 (Q8_0). Unlisted numbers must be skipped before ggml_ftype_to_ggml_type,
    // which aborts on an ftype that has no type.
    for (int ftype = 0; ftype < 64; ++ftype) {
        const auto weights = WhisperModelFile::weightType(ftype);
        if (!weights)
            continue;
        SCOPED_TRACE(ftype);
        EXPECT_EQ(*weights, int(ggml_ftype_to_ggml_type(ggml_ftype(ftype))));
        EXPECT_TRUE(WhisperModelFile::typeLayout(*weights).has_value());
    }
}

// Generates one whole model for the suite and derives the damaged files from its bytes, so each
// differs from a loadable model only in its length. The tests share these files and must only read
// them.
class WhisperModelFileCheckLoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        ASSERT_EQ(testing::writeWhisperTestModel(s_dir->filePath(QStringLiteral("whole.bin")),
                                                 testing::WhisperShape::tiny()),
                  QString());
        QFile whole(s_dir->filePath(QStringLiteral("whole.bin")));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        auto write = [](const QString& name, const QByteArray& content) {
            QFile f(s_dir->filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The QFile closes as the lambda returns, so the content is on disk before a test
            // opens it.
            f.write(content);
        };
        // 307,200 bytes end before the first weight is complete, which is why the expected message
        // counts 0 weights.
        write(QStringLiteral("first-300k.bin"), bytes.left(300 * 1024));
        // Only the last 4,096 bytes are gone, so some weights may be whole; the expected text
        // stops before their number.
        write(QStringLiteral("short.bin"), bytes.left(bytes.size() - 4096));
        write(QStringLiteral("padded.bin"), bytes + QByteArray(4096, '\0'));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static QString file(const char* name) { return s_dir->filePath(QString::fromLatin1(name)); }

    // Set only between the suite's set-up and tear-down; file() dereferences it and must not be
    // called outside them.
    static inline QTemporaryDir* s_dir = nullptr;
};

TEST_F(WhisperModelFileCheckLoadTest, AModelCutShortOrPaddedIsRefusedByNameAndAWholeOneLoads)
{
    struct Row {
        const char* file;
        QString reason = {}; // empty: loads
    };
    // The reasons are beginnings of messages: the weight counts that follow depend on the
    // generated model and are left open.
    const Row rows[] = {
        {"whole.bin"},
        {"first-300k.bin", QStringLiteral("音声モデル「first-300k.bin」を使えません: ファイルが途中で切れています（重み 0 / ")},
        {"short.bin", QStringLiteral("音声モデル「short.bin」を使えません: ファイルが途中で切れています（重み ")},
        {"padded.bin", QStringLiteral("音声モデル「padded.bin」を使えません: ファイルの終わりに余分なデータ（4 KB）があります")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        // The header check and the load both run on every file, since they have to agree: both
        // accept it, or both refuse it with the same error.
        const auto header = WhisperModel::checkHeader(file(row.file));
        const auto loaded = WhisperModel::load(file(row.file));
        if (row.reason.isEmpty()) {
            EXPECT_TRUE(header);
            EXPECT_TRUE(loaded);
            continue;
        }
        ASSERT_FALSE(header);
        EXPECT_TRUE(header.error().description().startsWith(row.reason)) << header.error().description().toStdString();
        ASSERT_FALSE(loaded) << "never handed to whisper.cpp, which takes the first 300 KB for an empty model";
        EXPECT_EQ(loaded.error(), header.error());
    }
}

TEST_F(WhisperModelFileCheckLoadTest, AddingACutModelLeavesTheFolderWithTheModelItHad)
{
    QTemporaryDir folder;
    // The whole model is stored under the cut file's name, so the import meets a model already
    // there and a wrong replacement would show.
    ASSERT_TRUE(QFile::copy(file("whole.bin"), folder.filePath(QStringLiteral("first-300k.bin"))));
    // The importer's load test is the real loader: no value means the model loads, a text is the
    // reason it does not.
    const SpeechModelInstaller::LoadTest loadTest = [](const QString& path) -> std::optional<QString> {
        const auto loaded = WhisperModel::load(path);
        if (!loaded)
            return loaded.error().description();
        return std::nullopt;
    };
    const auto added = SpeechModelInstaller::importFile(file("first-300k.bin"), folder.path(), {}, loadTest,
                                                        [](const QString&) { return qint64(1) << 40; });
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().cause, SpeechModelInstallError::Cause::DoesNotLoad);
    // The reason comes from the loader by way of loadTest and still has to name the file the user
    // picked.
    EXPECT_TRUE(added.error().description().contains(QStringLiteral("「first-300k.bin」")));
    EXPECT_TRUE(added.error().description().contains(QStringLiteral("ファイルが途中で切れています")));
    // The two files differ in size (307,200 bytes against the whole model), so the size tells
    // which one lies in the folder.
    EXPECT_EQ(QFileInfo(folder.filePath(QStringLiteral("first-300k.bin"))).size(), QFileInfo(file("whole.bin")).size())
        << "the working model of the same name stays";
    // QDir::Hidden makes a leftover temporary file with a leading dot count too.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "nothing half-copied is left";
}

// Without a model to load, the recogniser says why: nothing installed is
// the user's to download; a folder it cannot read is a folder to mend.
TEST(WhisperModelFolderTest, NoModelInAFolderThatCannotBeReadIsNotCalledMissing)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("models"));
    FfmpegAudioFileDecoder files;
    SwrAudioConverterFactory converters;
    // The settings are functions, not values, so one recogniser can be asked again after the
    // folder changes on disk. The path is captured by copy, and nothing exists there yet.
    WhisperOnDeviceSpeech speech(
        WhisperOnDeviceSpeech::Settings{
            .modelPath = [folder] { return SpeechModelFolder::chosenModelPath(folder, QString(), {}); },
            .folderProblem = [folder] { return SpeechModelFolder::access(folder).problem(); },
            .threads = [] { return 1; }},
        files, converters);

    auto prepared = *testing::settle(speech.prepare(QStringLiteral("ja"), {}));
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().cause, SpeechError::Cause::ModelMissing) << "no folder yet: nothing installed";

    {
        // A plain file at the folder's path exists but cannot be listed, even for root, whom
        // removed permissions would not stop. The block closes it before the next preparation.
        QFile inTheWay(folder); // the folder cannot be listed
        ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    }
    prepared = *testing::settle(speech.prepare(QStringLiteral("ja"), {}));
    ASSERT_FALSE(prepared);
    // Still no model to load, but the cause must change from ModelMissing to Failed, and the
    // message must name the folder, or the user would be sent to download a model that could not
    // help.
    EXPECT_EQ(prepared.error().cause, SpeechError::Cause::Failed);
    EXPECT_TRUE(prepared.error().description().startsWith(QStringLiteral("音声モデルのフォルダー「") + folder
                                                          + QStringLiteral("」を読めません")))
        << prepared.error().description().toStdString();
}

} // namespace
} // namespace veskaro
