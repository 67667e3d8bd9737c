// SPDX-License-Identifier: MIT
// Adding a model file the user chose, and removing one: only a file that
// loads reaches the folder, and a failed add leaves the folder as it was.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/recognition/models/speech_model_installer.h"
#include "support/temp_dir.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using Cause = SpeechModelInstallError::Cause;

// Imports and removes real files in a temporary directory, while callbacks supply the two answers
// that depend on the machine: whether a file loads and how much disk space is free. importFile
// receives the source, the models folder and both callbacks, and yields either the new path or an
// error with a cause and a text for the user. After each step the tests compare the folder's whole
// listing, so a leftover file counts as a failure just like a missing one.
class SpeechModelInstallerTest : public testing::TempDirTest {
protected:
    QString folder() const { return path(u"models"_s); }
    QStringList folderEntries() const
    {
        // Hidden entries are listed too, because a partial file starts with a dot and would
        // otherwise go unnoticed after a failed import.
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    // 2^40 bytes, far more than these small files need, so free space plays no part where this is
    // used.
    static qint64 plenty(const QString&) { return qint64(1) << 40; }
};

// Only the text of the path matters here; none of these sources is created. "my-voice-model.dat"
// has its ending replaced, "kotoba" gains one, and "..." has nothing left once its dots are gone,
// so it falls back to "model".
TEST_F(SpeechModelInstallerTest, NamesAChosenFileAsTheFolderListsModels)
{
    struct Row {
        const char* name;
        QString source;
        QString expected;
    };
    const Row rows[] = {
        {"kept as it is", u"/home/u/ggml-kotoba-whisper.bin"_s, u"ggml-kotoba-whisper.bin"_s},
        {"another ending becomes .bin", u"/home/u/my-voice-model.dat"_s, u"my-voice-model.bin"_s},
        {"no ending", u"/home/u/kotoba"_s, u"kotoba.bin"_s},
        {"a hidden file becomes visible", u"/home/u/.secret.bin"_s, u"secret.bin"_s},
        {"only dots", u"/home/u/..."_s, u"model.bin"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SpeechModelInstaller::importedName(row.source), row.expected);
    }
}

TEST_F(SpeechModelInstallerTest, AddsAChosenFileOnceItLoads)
{
    writeFile(u"chosen.bin"_s, "lmgg-weights");
    QStringList tested;
    // The models folder has not been created at this point, so a successful import also shows that
    // importFile creates it.
    const auto added = SpeechModelInstaller::importFile(
        path(u"chosen.bin"_s), folder(), {},
        [&tested](const QString& p) -> std::optional<QString> {
            tested << QFileInfo(p).fileName();
            // nullopt from the load test means the file loaded; a string would be the reason it
            // did not.
            return std::nullopt;
        },
        plenty);
    ASSERT_TRUE(added) << added.error().description().toStdString();
    EXPECT_EQ(added.value(), folder() + u"/chosen.bin"_s);
    EXPECT_EQ(readFile(u"models/chosen.bin"_s), "lmgg-weights");
    EXPECT_EQ(readFile(u"chosen.bin"_s), "lmgg-weights") << "the user's own file stays";
    // Tested before it reaches the folder, under the name the user knows it by.
    EXPECT_EQ(tested, QStringList{u"chosen.bin"_s});
    EXPECT_EQ(folderEntries(), QStringList{u"chosen.bin"_s});
}

TEST_F(SpeechModelInstallerTest, AFileThatCannotBeAddedLeavesTheFolderAsItWas)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    // The old model has the same name as the file to be added. An import that replaced it before
    // all checks had passed would lose it.
    writeFile(u"models/chosen.bin"_s, "lmgg-the-old-one");
    writeFile(u"chosen.bin"_s, "lmgg-new");
    writeFile(u"text.bin"_s, "plain text, not a model");
    struct Row {
        const char* name;
        QString source;
        std::optional<QString> loadFailure;
        qint64 free;
        Cause cause;
        QString text;
    };
    // For text.bin the load callback reports success, so the refusal has to come from a check of
    // the content itself. In the "no room" row the source has 8 bytes and 3 are free; the small
    // shortage is shown as 1 KB, not as 0.
    const Row rows[] = {
        {"does not load", path(u"chosen.bin"_s), u"語彙が足りません"_s, qint64(1) << 40, Cause::DoesNotLoad,
         u"「chosen.bin」は音声モデルとして読み込めませんでした: 語彙が足りません"_s},
        {"not a whisper.cpp model", path(u"text.bin"_s), std::nullopt, qint64(1) << 40, Cause::DoesNotLoad,
         u"「text.bin」は音声モデルとして読み込めませんでした: whisper.cpp の ggml 形式のモデルではありません"_s},
        {"no room", path(u"chosen.bin"_s), std::nullopt, 3, Cause::DiskFull,
         u"ディスクの空きが足りません。あと 1 KB の空きが必要です"_s},
        {"gone", path(u"missing.bin"_s), std::nullopt, qint64(1) << 40, Cause::NotFound, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto added = SpeechModelInstaller::importFile(
            row.source, folder(), {}, [&row](const QString&) { return row.loadFailure; },
            [&row](const QString&) { return row.free; });
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error().cause, row.cause);
        if (!row.text.isEmpty()) {
            EXPECT_EQ(added.error().description(), row.text);
        }
        // All rows share this folder, so a leftover from one row would also show up in the rows
        // after it.
        EXPECT_EQ(folderEntries(), QStringList{u"chosen.bin"_s});
        EXPECT_EQ(readFile(u"models/chosen.bin"_s), "lmgg-the-old-one");
    }
}

TEST_F(SpeechModelInstallerTest, RemovesAModelAndItsPartButNothingOutsideTheFolder)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    writeFile(u"models/ggml-small.bin"_s, "lmgg");
    writeFile(u"models/.ggml-small.bin.part"_s, "lm");
    writeFile(u"outside.bin"_s, "keep");
    ASSERT_TRUE(SpeechModelInstaller::remove(folder(), u"ggml-small.bin"_s));
    EXPECT_TRUE(folderEntries().isEmpty());
    // Seen from the models folder this name leads to a file that exists, so the refusal is due to
    // the path in the name and not to a missing file.
    EXPECT_FALSE(SpeechModelInstaller::remove(folder(), u"../outside.bin"_s));
    EXPECT_EQ(readFile(u"outside.bin"_s), "keep");
}

} // namespace
} // namespace veskaro
