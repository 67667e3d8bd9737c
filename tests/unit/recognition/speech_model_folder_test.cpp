// SPDX-License-Identifier: MIT
// Which model file the recogniser loads, from the folder's files, the stored
// choice and the catalogue's order.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "core/recognition/models/speech_model_catalogue.h"
#include "core/recognition/models/speech_model_folder.h"
#include "support/temp_dir.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

// Runs the choice of a model against real folders below a temporary directory. Each case creates
// files, passes chosenModelPath the folder, a stored name and the catalogue's preference list, and
// compares the full path it returns, or nullopt when nothing qualifies. The files in these folders
// lead to the same four bytes, so the outcome rests on names and on the kind of directory entry.
// The catalogue's own test needs no folder and checks how a download address is put together.
class SpeechModelFolderTest : public testing::TempDirTest {};

// The rows together fix one order: the stored name if it is present, then the preference list,
// then the first remaining .bin by name. With small stored but missing, and medium and
// large-v3-turbo present, turbo wins because the list puts it before medium.
TEST_F(SpeechModelFolderTest, ChoosesTheStoredModelThenTheMostRecommendedOne)
{
    struct Row {
        const char* name;
        QStringList files;
        QString stored;
        // nullopt means that no file in the folder qualifies, even when a name is stored.
        std::optional<QString> expected;
    };
    const Row rows[] = {
        // The stored choice.
        {"stored and installed", {u"ggml-small.bin"_s, u"ggml-medium.bin"_s}, u"ggml-medium.bin"_s, u"ggml-medium.bin"_s},
        {"stored, a file dropped in by hand", {u"ggml-small.bin"_s, u"my-model.bin"_s}, u"my-model.bin"_s, u"my-model.bin"_s},
        {"stored but removed: the preference", {u"ggml-medium.bin"_s, u"ggml-large-v3-turbo.bin"_s},
         u"ggml-small.bin"_s, u"ggml-large-v3-turbo.bin"_s},
        // Names that would lead out of the folder are never followed.
        {"a path in the stored name", {u"ggml-medium.bin"_s}, u"../models/ggml-medium.bin"_s, u"ggml-medium.bin"_s},
        {"a parent folder", {u"ggml-medium.bin"_s}, u".."_s, u"ggml-medium.bin"_s},
        // Nothing stored.
        {"the preference's order", {u"ggml-medium.bin"_s, u"ggml-large-v3-turbo-q5_0.bin"_s, u"ggml-small.bin"_s}, {},
         u"ggml-small.bin"_s},
        {"turbo q5 before turbo before medium", {u"ggml-medium.bin"_s, u"ggml-large-v3-turbo.bin"_s,
                                                  u"ggml-large-v3-turbo-q5_0.bin"_s}, {}, u"ggml-large-v3-turbo-q5_0.bin"_s},
        {"only other files: the first by name", {u"zeta.bin"_s, u"alpha.bin"_s}, {}, u"alpha.bin"_s},
        // What is not a model.
        {"a partial download is hidden", {u".ggml-small.bin.part"_s, u"ggml-medium.bin"_s}, {}, u"ggml-medium.bin"_s},
        {"only a partial download", {u".ggml-small.bin.part"_s, u".x.bin.import"_s}, u".ggml-small.bin.part"_s, std::nullopt},
        {"not a .bin file", {u"notes.txt"_s, u"ggml-small.bin.sha1"_s}, {}, std::nullopt},
        {"an empty folder", {}, u"ggml-small.bin"_s, std::nullopt},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row gets its own numbered folder, so files left by an earlier row cannot become
        // candidates in a later one.
        const QString folder = path(QString::number(n++));
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const QString& file : row.files) {
            QFile f(folder + u'/' + file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // Files that must be refused get the same bytes as the models, so notes.txt fails by
            // its name and not by its content.
            f.write("lmgg");
        }
        const auto chosen = SpeechModelFolder::chosenModelPath(folder, row.stored, SpeechModelCatalogue::preference());
        if (row.expected) {
            EXPECT_EQ(chosen, folder + u'/' + *row.expected);
        } else {
            EXPECT_EQ(chosen, std::nullopt);
        }
    }
}

TEST_F(SpeechModelFolderTest, ALinkInTheFolderIsNotAModel)
{
    writeFile(u"elsewhere.bin"_s, "lmgg");
    ASSERT_TRUE(QDir().mkpath(path(u"models"_s)));
    // The link carries a name from the preference list and leads to an existing file with the
    // usual bytes. Being a link is therefore the one thing that can rule it out.
    ASSERT_TRUE(QFile::link(path(u"elsewhere.bin"_s), path(u"models/ggml-small.bin"_s)));
    EXPECT_EQ(SpeechModelFolder::chosenModelPath(path(u"models"_s), {}, SpeechModelCatalogue::preference()),
              std::nullopt);
}

TEST(SpeechModelCatalogueTest, AddressesAFileUnderTheHost)
{
    // The host ends in "main" without a slash, and that segment must survive. Resolving the file
    // name as an ordinary relative URL would replace "main" instead of adding to it.
    EXPECT_EQ(SpeechModelCatalogue::downloadAddress(QUrl(u"https://huggingface.co/ggerganov/whisper.cpp/resolve/main"_s),
                                                    u"ggml-small.bin"_s),
              QUrl(u"https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-small.bin"_s));
    EXPECT_EQ(SpeechModelCatalogue::downloadAddress(SpeechModelCatalogue::defaultHost(), u"ggml-medium.bin"_s),
              QUrl(u"https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-medium.bin"_s));
}

} // namespace
} // namespace veskaro
