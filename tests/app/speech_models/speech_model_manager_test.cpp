// SPDX-License-Identifier: MIT
// The model manager as the settings and the checklist use it: the rows, a
// download from a local server that ends installed, files found in the folder
// and added from elsewhere, removal, and the texts of each state.
#include <gtest/gtest.h>

#include <functional>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QSignalSpy>

#include <sys/stat.h>
#include <unistd.h>

#include "app/settings/app_settings.h"
#include "app/settings/recognition_settings_model.h"
#include "app/speech_models/speech_model_manager.h"
#include "core/kit/clock.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"
#include "core/recognition/models/speech_model_folder.h"
#include "core/shell/app_data_directory.h"
#include "core/shell/diagnostic_log.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/bare_controller.h"
#include "support/http_test_server.h"
#include "support/wait.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using State = SpeechModelRow::State;
using testing::HttpTestServer;

// Fixture that puts a real model manager over a temporary folder, with a local HTTP server,
// in-memory user defaults and a clock the tests move by hand. A test first arranges files, stored
// choice and server answers, then builds the manager, and acts on it through download, import,
// choose, remove or refresh. Work that ends later is awaited by polling, after which rows, texts,
// the stored choice and the files on disk are compared. What is in the folder and in `defaults`
// outlives a manager, so building another one acts as a new start of the app.
class SpeechModelManagerTest : public ::testing::Test {
protected:
    SpeechModelManagerTest()
    {
        // 65,540 bytes: the four opening bytes the tests give to files that are to pass as models,
        // then 64 KiB of filler. The filler is never loaded as a model, as the load test is
        // replaced.
        served = QByteArray("lmgg") + QByteArray(64 * 1024, 'w');
        const QByteArray sha1 = QCryptographicHash::hash(served, QCryptographicHash::Sha1).toHex();
        // The first entry carries the true size and SHA-1 of `served`, so a download of those
        // bytes passes the check, and other bytes under that name can be told apart. The second
        // has a size of 1,000,000, which tests match by writing exactly that many bytes.
        catalogue = {{u"tiny-test"_s, u"ggml-tiny-test.bin"_s, served.size(), sha1, u"テスト用"_s},
                     {u"other"_s, u"ggml-other.bin"_s, 1'000'000, QByteArray(40, '0'), {}}};
    }
    SpeechModelManager& make()
    {
        // The load test reads `loadFailure` when it runs, not when the manager is built, so a test
        // can make loading fail halfway through. Free space is fixed at 1 TiB and memory at 16
        // GiB, so the machine running the tests has no say in the outcome.
        SpeechModelManager::Services services{.network = &network,
                                              .clock = &clock,
                                              .settings = freshSettings(),
                                              .folder = folder(),
                                              .host = QUrl(server.url(u"/models/"_s)),
                                              .loadTest = [this](const QString&) { return loadFailure; },
                                              .freeSpace = [](const QString&) { return qint64(1) << 40; },
                                              .physicalMemory = [] { return qint64(16) << 30; },
                                              .catalogue = catalogue};
        manager = std::make_unique<SpeechModelManager>(services);
        return *manager;
    }
    // Only a path: nothing is created here, so a test that puts no file in begins with the folder
    // missing.
    QString folder() const { return dir.path() + u"/models"_s; }
    // No manager, no models folder and no model chosen: a table's next row.
    void startOver()
    {
        // The manager goes first, so that it does not see its folder vanish and react to that
        // while the next row is being set up.
        manager.reset();
        QDir(folder()).removeRecursively();
        defaults.remove(QString(SpeechModelFolder::kModelSettingKey));
    }
    // Writes a file into the models folder as a user would by hand, behind the manager's back. The
    // file is closed on return, so its bytes are on disk when the next step looks at it.
    void put(const QString& name, const QByteArray& bytes) const
    {
        // QFile does not create directories, and the folder may be missing or just removed by the
        // test.
        QDir().mkpath(folder());
        QFile f(folder() + u'/' + name);
        // In a helper this ends only the helper, not the calling test; the failure is still
        // recorded.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The settings as a new start reads them from the file.
    AppSettings* freshSettings()
    {
        // `defaults` stays the same object, so a choice stored by an earlier manager, or written
        // there by the test, is what the new settings start from.
        settings = std::make_unique<AppSettings>(AppSettings::Services{.defaults = &defaults, .clock = &clock});
        return settings.get();
    }
    // Reads the key itself and not the manager's answer. The two differ when nothing is stored:
    // `chosenFile()` then falls back to an installed model while this stays empty.
    std::optional<QString> stored() const { return defaults.stringValue(QString(SpeechModelFolder::kModelSettingKey)); }

    QTemporaryDir dir;
    QByteArray served;
    QList<SpeechModelEntry> catalogue;
    HttpTestServer server;
    QNetworkAccessManager network;
    VirtualClock clock;
    FakeUserDefaults defaults;
    // Empty means that the file loads; a text is the loader's reason, which the manager works into
    // its own message.
    std::optional<QString> loadFailure;
    std::unique_ptr<AppSettings> settings;
    // A manager over the folder whose load test counts its runs and finds a
    // file shorter than `size` cut, as a copy still under way is.
    SpeechModelManager& managerFindingCutsBelow(qsizetype size, int& tests)
    {
        // The tests using this open their own file in the folder and write to it piece by piece,
        // without `put`, so the folder has to exist by then.
        QDir().mkpath(folder());
        SpeechModelManager::Services services{.network = &network,
                                              .clock = &clock,
                                              .settings = freshSettings(),
                                              .folder = folder(),
                                              .loadTest = [&tests, size](const QString& path) -> std::optional<QString> {
                                                  // `tests` belongs to the caller and is counted by
                                                  // reference, so the caller can tell a file that was
                                                  // never tested from one tested twice.
                                                  ++tests;
                                                  // With a `size` of 3048, a file that has got to 1000
                                                  // bytes is reported as cut, and the complete one
                                                  // loads.
                                                  if (QFileInfo(path).size() < size)
                                                      return u"ファイルが途中で切れています"_s;
                                                  return std::nullopt;
                                              },
                                              .catalogue = catalogue};
        manager = std::make_unique<SpeechModelManager>(services);
        return *manager;
    }

    // Declared last and so destroyed first, while the network, clock, settings and server it was
    // given pointers or addresses to still exist.
    std::unique_ptr<SpeechModelManager> manager;
};

// With an empty folder the rows come from the catalogue alone, in its order, and the first one is
// the recommended one.
TEST_F(SpeechModelManagerTest, OffersTheCatalogueWithSizesUntilSomethingIsInstalled)
{
    SpeechModelManager& m = make();
    const auto rows = m.rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].recommended);
    EXPECT_FALSE(rows[1].recommended);
    EXPECT_EQ(rows[0].state, State::Available);
    // The size is that of the catalogue entry, 65,540 bytes, four more than 64 KiB: the label
    // shows 65 KB, not 64.
    EXPECT_EQ(SpeechModelManager::downloadLabel(rows[0]), u"ダウンロード（65 KB）"_s);
    // A model not yet installed shows the catalogue's own note as its status.
    EXPECT_EQ(SpeechModelManager::statusText(rows[0]), u"テスト用"_s);
    EXPECT_FALSE(m.hasUsableModel());
    EXPECT_EQ(m.chosenFile(), std::nullopt);
    EXPECT_EQ(server.requestCount(), 0) << "nothing is fetched until the user asks";
}

TEST_F(SpeechModelManagerTest, ADownloadShowsItsProgressAndEndsInstalledBesideTheModelInUse)
{
    // The name and the size are those of the second catalogue entry, so the file counts as that
    // model from the start.
    put(u"ggml-other.bin"_s, QByteArray(1'000'000, 'o')); // installed earlier, and chosen
    defaults.setString(QString(SpeechModelFolder::kModelSettingKey), u"ggml-other.bin"_s);
    server.script("GET", u"/models/ggml-tiny-test.bin"_s,
                  {HttpTestServer::answer(200, served, {{"Content-Type", "application/octet-stream"}})});
    SpeechModelManager& m = make();
    // Counts changes to the set of usable models or to the choice, unlike `changed`, which also
    // reports progress.
    QSignalSpy installed(&m, &SpeechModelManager::installedModelsChanged);
    QStringList statuses;
    // Records the row's text at each change, so the order can be checked afterwards: progress
    // first, the installed state last.
    QObject::connect(&m, &SpeechModelManager::changed, [&] {
        if (const auto row = m.row(u"ggml-tiny-test.bin"_s))
            statuses << SpeechModelManager::statusText(*row);
    });
    m.download(u"ggml-tiny-test.bin"_s);
    EXPECT_TRUE(m.isBusy());
    EXPECT_EQ(m.downloadingFile(), u"ggml-tiny-test.bin"_s);
    // Ignored while the first download runs. The server has no answer scripted for this file, and
    // the request count of 1 below shows that it was never asked for.
    m.download(u"ggml-other.bin"_s); // one at a time
    ASSERT_TRUE(testing::waitFor([&] { return !m.isBusy(); }));
    EXPECT_EQ(m.row(u"ggml-tiny-test.bin"_s)->state, State::Installed);
    EXPECT_EQ(m.chosenFile(), u"ggml-other.bin"_s) << "the model in use stays until the user chooses";
    EXPECT_EQ(stored(), u"ggml-other.bin"_s);
    // Counted before the explicit choice further down, so this one signal is for the new file
    // alone.
    EXPECT_EQ(installed.count(), 1);
    EXPECT_EQ(server.requestCount(), 1);
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_TRUE(statuses.front().startsWith(u"音声モデルをダウンロード中… "_s)) << statuses.front().toStdString();
    EXPECT_EQ(statuses.back(), u"インストール済み"_s);
    // Only this call moves the choice to the new model; its text then changes from installed to in
    // use.
    m.choose(u"ggml-tiny-test.bin"_s);
    EXPECT_EQ(SpeechModelManager::statusText(*m.row(u"ggml-tiny-test.bin"_s)), u"使用中"_s);
}

// A file copied in by hand under the model's name while it downloaded keeps
// its place: the verified download goes beside it, under a name of its own,
// and is the one used, as the copy has not been checked.
TEST_F(SpeechModelManagerTest, ADownloadGoesBesideAFileThatTookItsNameMeanwhile)
{
    // The server sends the catalogue's exact bytes, so the download itself has nothing wrong with
    // it and the only trouble is the name being taken.
    server.script("GET", u"/models/ggml-tiny-test.bin"_s,
                  {HttpTestServer::answer(200, served, {{"Content-Type", "application/octet-stream"}})});
    // Starts like a model but has neither the size nor the digest of the catalogue entry, so it
    // cannot be mistaken for the download when the bytes are compared below.
    const QByteArray byHand("lmgg copied in by hand");
    SpeechModelManager::Services services{.network = &network,
                                          .clock = &clock,
                                          .settings = freshSettings(),
                                          .folder = folder(),
                                          .host = QUrl(server.url(u"/models/"_s)),
                                          // The last check before the move: the name is taken now.
                                          .loadTest = [this, byHand](const QString& path) -> std::optional<QString> {
                                              // A download is load-tested under its `.part` name
                                              // before it gets its final one. Writing the other
                                              // file at this moment takes the name after the
                                              // download began and before the move, which a check
                                              // made only at the start would miss.
                                              if (path.endsWith(u".part"_s))
                                                  put(u"ggml-tiny-test.bin"_s, byHand);
                                              return std::nullopt;
                                          },
                                          .freeSpace = [](const QString&) { return qint64(1) << 40; },
                                          .physicalMemory = [] { return qint64(16) << 30; },
                                          .catalogue = catalogue};
    manager = std::make_unique<SpeechModelManager>(services);
    SpeechModelManager& m = *manager;
    m.download(u"ggml-tiny-test.bin"_s);
    ASSERT_TRUE(testing::waitFor([&] { return !m.isBusy(); }));
    // Read from disk and not from the rows: what matters is that the move did not overwrite the
    // user's bytes.
    QFile kept(folder() + u"/ggml-tiny-test.bin"_s);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), byHand);
    const auto beside = m.row(u"ggml-tiny-test (2).bin"_s);
    ASSERT_TRUE(beside.has_value());
    EXPECT_EQ(beside->state, State::Installed);
    EXPECT_EQ(m.chosenFile(), u"ggml-tiny-test (2).bin"_s);
    // The user asked for one name and got another, so the note has to say which name was used and
    // why.
    EXPECT_EQ(m.importNote(), u"同じ名前のファイルがフォルダーに置かれたため、「ggml-tiny-test (2).bin」として追加しました"_s);
}

// Covers two ways a download ends without a model: the server refuses it, which leaves an error on
// the row, and the user stops it, which leaves none.
TEST_F(SpeechModelManagerTest, AFailedDownloadIsShownOnItsRowAndTheNextTryClearsIt)
{
    server.script("GET", u"/models/ggml-tiny-test.bin"_s, {HttpTestServer::answer(404)});
    SpeechModelManager& m = make();
    m.download(u"ggml-tiny-test.bin"_s);
    ASSERT_TRUE(testing::waitFor([&] { return !m.isBusy(); }));
    const auto row = m.row(u"ggml-tiny-test.bin"_s);
    // A failure does not make a state of its own. The row stays available with `error` beside it,
    // so the model can still be asked for.
    EXPECT_EQ(row->state, State::Available);
    EXPECT_EQ(SpeechModelManager::failureText(*row), u"⚠ ダウンロードできませんでした: モデルのファイルが配布元に見つかりません（HTTP 404）"_s);
    EXPECT_EQ(SpeechModelManager::statusText(*row), u"テスト用"_s) << "the model's own line stays";
    // The button keeps its size in brackets and only its verb changes, hence the comparison with
    // the beginning alone.
    EXPECT_TRUE(SpeechModelManager::downloadLabel(*row).startsWith(u"再試行（"_s));
    EXPECT_FALSE(m.hasUsableModel());

    // The answer is held back, so the download is still running while the row is looked at.
    // Without the hold, a second 404 could put the error back first.
    server.script("GET", u"/models/ggml-tiny-test.bin"_s, {HttpTestServer::hold(HttpTestServer::answer(404))});
    m.download(u"ggml-tiny-test.bin"_s);
    // The old error goes when the new attempt starts, not when it ends.
    EXPECT_EQ(m.row(u"ggml-tiny-test.bin"_s)->error, std::nullopt);
    // Stopped by the user: no error to show.
    ASSERT_TRUE(testing::waitFor([&] { return server.heldCount() == 1; }));
    // Called only once the server holds the request, so this stops a transfer under way and not
    // one that has yet to be sent.
    m.cancelDownload();
    server.releaseHeld();
    ASSERT_TRUE(testing::waitFor([&] { return !m.isBusy(); }));
    EXPECT_EQ(m.row(u"ggml-tiny-test.bin"_s)->error, std::nullopt);
}

// The diagnostic log tells what became of each model, one line per event,
// with the cause of a failure.
TEST_F(SpeechModelManagerTest, TheLogTellsWhatBecameOfEachModel)
{
    ASSERT_TRUE(AppDataDirectory::ensure(AppDataDirectory::path())); // the log lives there
    // Makes a source file outside the models folder. Its name is part of its bytes, so two such
    // files differ: the same bytes would be refused as a model already present.
    const auto file = [this](const QString& name) {
        const QString path = dir.path() + u'/' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("lmgg-" + name.toUtf8());
        return path;
    };
    // `act` is run on a new manager, and `lines` are the entries the log must end with, in that
    // order.
    struct Row {
        const char* name;
        std::function<void(SpeechModelManager&)> act;
        QStringList lines;
    };
    // The rows build on one another, as the folder is not emptied between them. The failed
    // download leaves no model, so the second row's download is put to use at once and logs two
    // lines; the model it leaves is the one in use when the third row adds a file beside it, which
    // logs only one.
    const Row rows[] = {
        {.name = "a failed download",
         .act = [this](SpeechModelManager& m) {
             server.script("GET", u"/models/ggml-tiny-test.bin"_s, {HttpTestServer::answer(404)});
             m.download(u"ggml-tiny-test.bin"_s);
         },
         .lines = {u"音声モデル「ggml-tiny-test.bin」をダウンロードできなかった: モデルのファイルが配布元に見つかりません（HTTP 404）"_s}},
        {.name = "a download, used as nothing else is",
         .act = [this](SpeechModelManager& m) {
             server.script("GET", u"/models/ggml-tiny-test.bin"_s,
                           {HttpTestServer::answer(200, served, {{"Content-Type", "application/octet-stream"}})});
             m.download(u"ggml-tiny-test.bin"_s);
         },
         .lines = {u"音声モデル「ggml-tiny-test.bin」をダウンロードした"_s, u"使う音声モデルを「ggml-tiny-test.bin」にした"_s}},
        {.name = "a file added, beside the model in use",
         .act = [&file](SpeechModelManager& m) { m.importFile(file(u"mine.bin"_s)); },
         .lines = {u"音声モデル「mine.bin」をファイルから加えた"_s}},
        {.name = "a file refused",
         .act = [this, &file](SpeechModelManager& m) {
             // The model found at the start is checked before the failure is set up.
             loadFailure = u"読み込めません"_s;
             // The work is only started here; the failure set above must stay in place until the
             // loop has seen the manager go idle.
             m.importFile(file(u"bad.bin"_s));
         },
         .lines = {u"音声モデルをファイルから加えなかった: 「bad.bin」は音声モデルとして読み込めませんでした: 読み込めません"_s}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new manager over the same folder and defaults, as after a restart, so it finds the
        // files that earlier rows left.
        SpeechModelManager& m = make();
        ASSERT_TRUE(testing::waitFor([&] { return !m.isBusy(); }));
        // Removed after the manager has been built and before the row acts, so that lines from
        // earlier rows and from the start are not taken for the row's own.
        QFile::remove(DiagnosticLog::path());
        row.act(m);
        ASSERT_TRUE(testing::waitFor([&] { return !m.isBusy(); }));
        QStringList lines;
        QFile log(DiagnosticLog::path());
        if (log.open(QIODevice::ReadOnly)) {
            // Drops what stands before the first space of a log line, as that part is not in the
            // expected texts: "x model added" becomes "model added".
            for (const QString& line : QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts))
                lines << line.section(u' ', 1);
        }
        // The look at the folder a new manager takes may still be reporting
        // the files it found: the row's own lines come last.
        EXPECT_EQ(lines.mid(std::max<qsizetype>(0, lines.size() - row.lines.size())), row.lines) << lines.join(u'\n').toStdString();
        // Cleared here so that a failure set up by one row does not reach the load tests of
        // another.
        loadFailure.reset();
    }
}

// Four kinds of file are found at the start: one that loads, one that begins like a model but does
// not load, one that is no model, and the hidden rest of a broken-off download. The test first
// looks at a manager just built, then at a second one after a refresh.
TEST_F(SpeechModelManagerTest, FilesPutInTheFolderAreOfferedOnceTheyLoad)
{
    put(u"kotoba.bin"_s, "lmgg-weights");
    put(u"broken.bin"_s, "lmgg-broken");
    put(u"junk.bin"_s, "not a model");
    // The name a download in progress has: a dot, the model's file name, then `.part`. It shows up
    // on the catalogue row and does not get one of its own.
    put(u".ggml-tiny-test.bin.part"_s, served.left(1000));
    SpeechModelManager& m = make();
    // Building the manager loads nothing: the start stays light.
    EXPECT_EQ(m.row(u"kotoba.bin"_s)->state, State::Checking);
    EXPECT_FALSE(m.hasUsableModel());

    // The second manager has its own load test, which counts its runs and refuses one file by
    // name.
    int tests = 0;
    loadFailure.reset();
    manager.reset();
    SpeechModelManager::Services services{.network = &network,
                                          .clock = &clock,
                                          .settings = freshSettings(),
                                          .folder = folder(),
                                          .loadTest = [&tests](const QString& path) -> std::optional<QString> {
                                              ++tests;
                                              if (path.endsWith(u"broken.bin"_s))
                                                  return u"テンソルが足りません"_s;
                                              return std::nullopt;
                                          },
                                          .catalogue = catalogue};
    // A local object declared after `tests`, so it is gone before the counter its load test writes
    // to.
    SpeechModelManager found(services);
    found.refresh();
    // The three files are settled one after another at their own pace, so the wait is for the last
    // of them to leave the checking state.
    ASSERT_TRUE(testing::waitFor([&] {
        return found.row(u"kotoba.bin"_s)->state != State::Checking && found.row(u"broken.bin"_s)->state != State::Checking
            && found.row(u"junk.bin"_s)->state != State::Checking;
    }));
    EXPECT_EQ(found.row(u"kotoba.bin"_s)->state, State::Installed);
    EXPECT_EQ(found.row(u"broken.bin"_s)->state, State::Unusable);
    // The text is put together from the file name and the reason that the load test returned.
    EXPECT_EQ(SpeechModelManager::statusText(*found.row(u"broken.bin"_s)),
              u"「broken.bin」は音声モデルとして読み込めませんでした: テンソルが足りません"_s);
    EXPECT_EQ(found.row(u"junk.bin"_s)->state, State::Unusable);
    // Two for `kotoba.bin` and `broken.bin`. `junk.bin` is turned down by its opening bytes, which
    // spares the cost of loading it.
    EXPECT_EQ(tests, 2) << "a file that is no whisper.cpp model is not even loaded";
    EXPECT_TRUE(found.hasUsableModel());
    // The part of an earlier download is offered to be continued.
    const auto partial = found.row(u"ggml-tiny-test.bin"_s);
    // 1,000 of 65,540 bytes are there, so the label offers to continue and names what is left, not
    // the whole size.
    EXPECT_EQ(partial->partialBytes, 1000);
    EXPECT_TRUE(SpeechModelManager::downloadLabel(*partial).startsWith(u"続きからダウンロード（あと "_s));

    // Looking again changes nothing that was tested.
    found.refresh();
    // Checked with no wait after the refresh: had the verdict been thrown away, the row would be
    // back to checking here.
    EXPECT_EQ(found.row(u"kotoba.bin"_s)->state, State::Installed);
}

TEST_F(SpeechModelManagerTest, ChoosingAndRemovingFollowTheStoredChoice)
{
    put(u"ggml-tiny-test.bin"_s, served);
    // Both files have the exact sizes in the catalogue. The checks below follow with no wait, so
    // such files must count as installed as soon as the manager is built, unlike a file with an
    // unknown name.
    put(u"ggml-other.bin"_s, QByteArray(1'000'000, 'o'));
    SpeechModelManager& m = make();
    QSignalSpy installed(&m, &SpeechModelManager::installedModelsChanged);
    // A fallback worked out from what is installed; it is not written to the settings.
    EXPECT_EQ(m.chosenFile(), u"ggml-tiny-test.bin"_s) << "nothing stored: the most recommended";
    m.choose(u"ggml-other.bin"_s);
    EXPECT_EQ(stored(), u"ggml-other.bin"_s);
    EXPECT_TRUE(m.row(u"ggml-other.bin"_s)->chosen);
    EXPECT_FALSE(m.row(u"ggml-tiny-test.bin"_s)->chosen);
    // A choice of a missing file must not be stored, or the next start would look for a model that
    // is not there.
    m.choose(u"ggml-missing.bin"_s); // not installed: ignored
    EXPECT_EQ(stored(), u"ggml-other.bin"_s);

    m.remove(u"ggml-other.bin"_s);
    EXPECT_FALSE(QFile::exists(folder() + u"/ggml-other.bin"_s));
    // Removing the chosen model clears the stored key. The fallback to the other model is again
    // only worked out, so the key stays empty although `chosenFile()` has an answer.
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(m.chosenFile(), u"ggml-tiny-test.bin"_s);
    m.remove(u"ggml-tiny-test.bin"_s);
    EXPECT_FALSE(m.hasUsableModel());
    // One for the accepted choice and one for each of the two removals; the ignored choice adds
    // nothing.
    EXPECT_EQ(installed.count(), 3);
}

TEST_F(SpeechModelManagerTest, AFileAddedByTheUserIsCopiedInAndChosen)
{
    SpeechModelManager& m = make();
    // Beside the models folder, not in it, so the row that appears can only come from the copy.
    const QString source = dir.path() + u"/mine.bin"_s;
    {
        // The block closes the file, so its bytes are written out before the import reads them.
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("lmgg-mine");
    }
    // Only starts the import. The manager is busy from here on, and the result can be read once it
    // is idle again.
    m.importFile(source);
    EXPECT_TRUE(m.isBusy());
    ASSERT_TRUE(testing::waitFor([&] { return !m.isBusy(); }));
    EXPECT_EQ(m.row(u"mine.bin"_s)->state, State::Installed);
    // Put to use without being asked for, as no other model was there.
    EXPECT_EQ(m.chosenFile(), u"mine.bin"_s);

    // Takes effect on the manager already built, as its load test looks at this member on every
    // run.
    loadFailure = u"読み込めません"_s;
    const QString other = dir.path() + u"/other.bin"_s;
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("lmgg-other");
    }
    m.importFile(other);
    ASSERT_TRUE(testing::waitFor([&] { return !m.isBusy(); }));
    EXPECT_EQ(m.importError(), u"「other.bin」は音声モデルとして読み込めませんでした: 読み込めません"_s);
    // A refused file gets no row at all, unlike a broken file found in the folder, which is shown
    // as unusable. Its error is reported on the manager instead.
    EXPECT_EQ(m.row(u"other.bin"_s), std::nullopt);
    EXPECT_EQ(m.chosenFile(), u"mine.bin"_s);
}

// The start of a whisper.cpp model's file: its magic and shape (a tiny,
// multilingual, 16-bit model), then `rest` bytes.
QByteArray tinyModelHeader(int rest = 64)
{
    QByteArray bytes("lmgg", 4);
    // Eleven 32-bit values in the machine's own byte order, 44 bytes after the 4 of the magic. The
    // whole is 48 bytes plus `rest`: 112 by default and 3048 for a `rest` of 3000.
    for (const qint32 v : {51865, 1500, 384, 6, 4, 448, 384, 6, 4, 80, 1})
        bytes.append(reinterpret_cast<const char*>(&v), 4);
    return bytes + QByteArray(rest, 'x');
}

// Adding a file never overwrites another one, nor lets a name claim what
// the file is not: the model in use keeps its bytes, a catalogue name goes
// only to the catalogue's bytes, the same bytes are not added twice, and a
// refusal names the file the user chose.
TEST_F(SpeechModelManagerTest, AnAddedModelNeverTakesAnotherFilesPlace)
{
    const QString elsewhere = dir.path() + u"/elsewhere"_s;
    QDir().mkpath(elsewhere);
    // Writes the file the user picks. Truncating matters as names recur from row to row with
    // different bytes.
    auto source = [&](const QString& name, const QByteArray& bytes) {
        const QString path = elsewhere + u'/' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    };
    // A missing file reads as empty, which differs from the non-empty bytes the rows expect, so a
    // lost file shows as a failed comparison.
    auto bytesOf = [&](const QString& name) {
        QFile f(folder() + u'/' + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // One import each. An `installedAs` name means that the file must come in under it, with
    // exactly `note` or no note; an empty one means a refusal whose message contains `errorPart`.
    struct Row {
        const char* name;
        std::function<void()> setUp;
        QString sourceName;
        QByteArray bytes;
        QString installedAs = {}; // empty: refused
        std::optional<QString> note = std::nullopt;
        QString errorPart = {};
    };
    const QByteArray tiny = tinyModelHeader();
    // A catalogue name is kept only by the catalogue's own bytes. `ggml-other.bin` becomes
    // `ggml-other (2).bin` even though no file of that name is in the folder, while `served` may
    // come in as `ggml-tiny-test.bin`. An ending other than `.bin` is replaced, and bytes already
    // present are refused under whatever name they come.
    const std::vector<Row> rows = {
        {.name = "the name of the model in use",
         .setUp = [&] { put(u"ggml-tiny-test.bin"_s, served); },
         .sourceName = u"ggml-tiny-test.bin"_s, .bytes = tiny,
         .installedAs = u"ggml-tiny-test (2).bin"_s,
         .note = u"同じ名前のモデルと区別するため、「ggml-tiny-test (2).bin」として追加しました"_s},
        {.name = "a catalogue model's name, other bytes", .setUp = [] {},
         .sourceName = u"ggml-other.bin"_s, .bytes = tiny, .installedAs = u"ggml-other (2).bin"_s,
         .note = u"同じ名前のモデルと区別するため、「ggml-other (2).bin」として追加しました"_s},
        {.name = "a catalogue model's name with its own bytes", .setUp = [] {},
         .sourceName = u"ggml-tiny-test.bin"_s, .bytes = served, .installedAs = u"ggml-tiny-test.bin"_s},
        {.name = "another ending", .setUp = [] {},
         .sourceName = u"my-voice-model.dat"_s, .bytes = tiny, .installedAs = u"my-voice-model.bin"_s},
        {.name = "bytes already in the folder",
         .setUp = [&] { put(u"kotoba.bin"_s, tiny); },
         .sourceName = u"kotoba-copy.bin"_s, .bytes = tiny,
         .errorPart = u"「kotoba-copy.bin」と同じモデルは、もう「kotoba.bin」として入っています"_s},
        {.name = "a refusal names the file chosen", .setUp = [] {},
         .sourceName = u"ggml-tiny-cut.bin"_s, .bytes = tiny.left(30),
         .errorPart = u"「ggml-tiny-cut.bin」は音声モデルとして読み込めませんでした: 音声モデル「ggml-tiny-cut.bin」"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        startOver();
        row.setUp();
        // Lists what `setUp` left before the manager exists; a folder not made yet gives an empty
        // list.
        const QStringList before = QDir(folder()).entryList(QDir::Files);
        std::map<QString, QByteArray> kept;
        for (const QString& name : before)
            kept[name] = bytesOf(name);
        // The recogniser's own loader names the file it was given.
        SpeechModelManager::Services services{.network = &network,
                                              .clock = &clock,
                                              .settings = freshSettings(),
                                              .folder = folder(),
                                              .loadTest = [](const QString& path) -> std::optional<QString> {
                                                  // Turns down the file cut to 30 bytes and accepts
                                                  // the 112-byte one. Its message names the path it
                                                  // was given, which is that of the manager's work
                                                  // copy; the checks below require the user's own file
                                                  // name in its place.
                                                  if (QFileInfo(path).size() < 40)
                                                      return u"音声モデル「"_s + QFileInfo(path).fileName() + u"」を使えません"_s;
                                                  return std::nullopt;
                                              },
                                              .catalogue = catalogue};
        manager = std::make_unique<SpeechModelManager>(services);
        // Taken before the import, and empty when no model was there; only a choice that existed
        // has to survive.
        const std::optional<QString> chosenBefore = manager->chosenFile();
        manager->importFile(source(row.sourceName, row.bytes));
        ASSERT_TRUE(testing::waitFor([&] { return !manager->isBusy(); }));
        for (const auto& [name, bytes] : kept)
            EXPECT_EQ(bytesOf(name), bytes) << name.toStdString() << " is left as it was";
        if (row.installedAs.isEmpty()) {
            ASSERT_TRUE(manager->importError().has_value());
            EXPECT_TRUE(manager->importError()->contains(row.errorPart)) << manager->importError()->toStdString();
            // These are parts of the work copy's name, which means nothing to the user.
            EXPECT_FALSE(manager->importError()->contains(u".adding"_s) || manager->importError()->contains(u".import"_s));
            // A refused import must leave the folder's visible files as they were, with no
            // half-made copy among them.
            EXPECT_EQ(QDir(folder()).entryList(QDir::Files), before);
            continue;
        }
        EXPECT_EQ(manager->importError(), std::nullopt) << manager->importError().value_or(QString()).toStdString();
        EXPECT_EQ(bytesOf(row.installedAs), row.bytes);
        EXPECT_EQ(manager->importNote(), row.note);
        ASSERT_TRUE(manager->row(row.installedAs).has_value());
        EXPECT_EQ(manager->row(row.installedAs)->state, State::Installed);
        if (chosenBefore) {
            EXPECT_EQ(manager->chosenFile(), chosenBefore) << "the model in use stays in use";
        }
        // Hidden entries are listed too, as a forgotten work file would be hidden and missed by
        // the plain listing in `before`. With one file present at first, exactly two entries may
        // be there now.
        EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
                  before.size() + 1)
            << "no work files are left behind";
    }
}

// A row says what its file is: a tiny model put in the folder under the name
// of the catalogue's "tiny-test" is not shown as that model, nor recommended.
TEST_F(SpeechModelManagerTest, ARowShowsWhatItsFileHolds)
{
    // 112 bytes under a name whose catalogue entry says 65,540, so the size alone shows that this
    // is another file.
    put(u"ggml-tiny-test.bin"_s, tinyModelHeader());
    // Filler of another length, so the two files do not hold the same bytes.
    put(u"kotoba.bin"_s, tinyModelHeader(128));
    SpeechModelManager& m = make();
    m.refresh();
    ASSERT_TRUE(testing::waitFor([&] {
        return m.row(u"ggml-tiny-test.bin"_s)->state == State::Installed && m.row(u"kotoba.bin"_s)->state == State::Installed;
    }));
    const SpeechModelRow claimed = *m.row(u"ggml-tiny-test.bin"_s);
    // The file's own name is shown, not the catalogue's "tiny-test", which would claim contents it
    // does not have.
    EXPECT_EQ(claimed.name, u"ggml-tiny-test.bin"_s);
    EXPECT_FALSE(claimed.recommended);
    EXPECT_EQ(claimed.sizeBytes, tinyModelHeader().size());
    // The parts after the state are read from the file's header: its size class, its languages and
    // its number format.
    EXPECT_EQ(SpeechModelManager::statusText(claimed), u"使用中・tiny 相当・多言語・F16"_s);
    EXPECT_EQ(SpeechModelManager::statusText(*m.row(u"kotoba.bin"_s)), u"インストール済み・tiny 相当・多言語・F16"_s);
    // The catalogue's own file keeps the catalogue's name.
    QFile::remove(folder() + u"/ggml-tiny-test.bin"_s);
    // The same name now holds the catalogue's bytes. The refresh has to notice the exchange and
    // give the row its catalogue name and recommendation back, without a wait in between.
    put(u"ggml-tiny-test.bin"_s, served);
    m.refresh();
    EXPECT_EQ(m.row(u"ggml-tiny-test.bin"_s)->name, u"tiny-test"_s);
    EXPECT_TRUE(m.row(u"ggml-tiny-test.bin"_s)->recommended);
}

// The watch hears of a file when it is made, not while it is written: a
// file copied in step by step is tested once it stops changing, and only then.
TEST_F(SpeechModelManagerTest, AFileStillBeingCopiedIsTestedOnceItStopsChanging)
{
    const QByteArray whole = tinyModelHeader(3000);
    int tests = 0;
    SpeechModelManager& m = managerFindingCutsBelow(whole.size(), tests);
    QFile copy(folder() + u"/kotoba.bin"_s);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    // The lengths the file has after each step: 1000, 2000, 3000 and then all 3048 bytes.
    const std::vector<qsizetype> ends{1000, 2000, 3000, whole.size()};
    // Appends the piece between the previous length and the new one: step 1 writes bytes 1000 to
    // 1999, step 3 the last 48. The flush pushes QFile's buffer out, as without it the manager
    // would see no growth on disk.
    auto writeUpTo = [&](size_t step) {
        copy.write(whole.mid(step == 0 ? 0 : ends[step - 1], ends[step] - (step == 0 ? 0 : ends[step - 1])));
        copy.flush();
    };
    writeUpTo(0);
    // The row appears through a real file event, which the virtual clock does not bring about,
    // hence the wait.
    ASSERT_TRUE(testing::waitFor([&] { return m.row(u"kotoba.bin"_s).has_value(); }));
    EXPECT_EQ(SpeechModelManager::statusText(*m.row(u"kotoba.bin"_s)), u"確認中・ファイルが書き終わるのを待っています…"_s);
    // Each look finds it longer: still waiting.
    for (size_t step = 1; step < ends.size(); ++step) {
        SCOPED_TRACE(step);
        // The write falls halfway between two looks. A full settle time thus passes in each round,
        // yet the file is longer than at the look before, so the wait has to begin again.
        clock.advance(SpeechModelManager::kSettleTime / 2);
        writeUpTo(step);
        clock.advance(SpeechModelManager::kSettleTime / 2);
        EXPECT_EQ(m.row(u"kotoba.bin"_s)->state, State::Checking);
        EXPECT_TRUE(m.row(u"kotoba.bin"_s)->growing);
    }
    copy.close();
    EXPECT_EQ(tests, 0) << "nothing is tested while the file grows";
    // A look that finds it unchanged tests it, once.
    clock.advance(SpeechModelManager::kSettleTime);
    // One full settle time has passed without a write, which starts the load test; its verdict may
    // come a little later, so it is awaited.
    ASSERT_TRUE(testing::waitFor([&] { return m.row(u"kotoba.bin"_s)->state != State::Checking; }));
    EXPECT_EQ(m.row(u"kotoba.bin"_s)->state, State::Installed);
    EXPECT_EQ(tests, 1);
    EXPECT_TRUE(m.hasUsableModel());
}

// A copy from a slow disk that stalls longer than the wait is tested while
// cut short. When the copy goes on, the file is looked at again: 確認中
// while it grows, tested once more when it has ended.
TEST_F(SpeechModelManagerTest, ACopyThatStalledAndWentOnIsLookedAtAgain)
{
    const QByteArray whole = tinyModelHeader(3000);
    int tests = 0;
    SpeechModelManager& m = managerFindingCutsBelow(whole.size(), tests);
    // Before the row exists this gives a state that none of the waits below ask for, so a missing
    // row cannot end a wait early.
    const auto state = [&] { return m.row(u"kotoba.bin"_s) ? m.row(u"kotoba.bin"_s)->state : State::Available; };
    // Each turn is one more wait on the clock, and the real file events between.
    const auto settled = [&](State wanted) {
        // The clock moves on at every poll, since it is not known at which of them the real file
        // event will have arrived.
        return testing::waitFor([&] {
            clock.advance(SpeechModelManager::kSettleTime);
            return state() == wanted;
        });
    };
    QFile copy(folder() + u"/kotoba.bin"_s);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    // Only 1000 of 3048 bytes, then nothing while the clock runs on: the load test finds the file
    // cut.
    copy.write(whole.left(1000));
    copy.flush();
    ASSERT_TRUE(settled(State::Unusable)) << "the stall looks like the end of the copy";
    EXPECT_EQ(tests, 1);

    // The remaining 2048 bytes, written through the same open file, so the name stays and only the
    // size changes.
    copy.write(whole.mid(1000));
    copy.flush();
    // The clock is not moved in this wait, so the change back to checking has to come from the
    // file event and not from a timed look.
    ASSERT_TRUE(testing::waitFor([&] { return state() == State::Checking; })) << "the copy went on: looked at again";
    EXPECT_EQ(SpeechModelManager::statusText(*m.row(u"kotoba.bin"_s)), u"確認中・ファイルが書き終わるのを待っています…"_s);
    EXPECT_EQ(m.row(u"kotoba.bin"_s)->error, std::nullopt) << "no longer shown as cut";
    copy.close();
    ASSERT_TRUE(settled(State::Installed));
    // Once for the cut file and once for the complete one; the growth in between costs no further
    // test.
    EXPECT_EQ(tests, 2);
    EXPECT_TRUE(m.hasUsableModel());
}

// A file the user adds, however it loads, is used only where nothing usable
// is in use: a working model is never pushed aside by one just added.
TEST_F(SpeechModelManagerTest, AnAddedModelIsUsedOnlyWhereNoneIsInUse)
{
    // `chosenAfter` is the model in use once `added.bin` has come in.
    struct Row {
        const char* name;
        std::function<void()> setUp;
        QString chosenAfter;
        bool testedFirst = true; // the files found were load-tested before the file comes in
    };
    const std::vector<Row> rows = {
        {.name = "nothing in the folder", .setUp = [] {}, .chosenAfter = u"added.bin"_s},
        {.name = "a working model in use",
         .setUp = [this] { put(u"ggml-tiny-test.bin"_s, served); },
         .chosenAfter = u"ggml-tiny-test.bin"_s},
        {.name = "a chosen model not tested yet",
         .setUp =
             [this] {
                 // Begins like a model, so it may still turn out to work. With no refresh before
                 // the import, the stored choice has no verdict yet and must be kept all the same.
                 put(u"kotoba.bin"_s, "lmgg-weights");
                 defaults.setString(QString(SpeechModelFolder::kModelSettingKey), u"kotoba.bin"_s);
             },
         .chosenAfter = u"kotoba.bin"_s,
         .testedFirst = false},
        {.name = "the chosen model does not load",
         .setUp =
             [this] {
                 // Turned down once it is looked at, so the stored choice names a file that cannot
                 // be used and the added model takes over.
                 put(u"broken.bin"_s, "not a model");
                 defaults.setString(QString(SpeechModelFolder::kModelSettingKey), u"broken.bin"_s);
             },
         .chosenAfter = u"added.bin"_s},
    };
    // One source serves all rows: an import copies it and leaves it where it is, and the emptied
    // folder keeps it from being refused as a duplicate.
    const QString source = dir.path() + u"/added.bin"_s;
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("lmgg-added");
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        startOver();
        row.setUp();
        SpeechModelManager& m = make();
        if (row.testedFirst) {
            m.refresh();
            // Waits until no row is being checked, so the import meets files whose verdict is
            // known. The row about an untested choice leaves this out on purpose.
            ASSERT_TRUE(testing::waitFor([&] {
                const QList<SpeechModelRow> now = m.rows();
                return std::none_of(now.begin(), now.end(),
                                    [](const SpeechModelRow& r) { return r.state == State::Checking; });
            }));
        }
        m.importFile(source);
        ASSERT_TRUE(testing::waitFor([&] { return !m.isBusy(); }));
        EXPECT_EQ(m.row(u"added.bin"_s)->state, State::Installed);
        EXPECT_EQ(m.chosenFile(), row.chosenAfter);
    }
}

// The folder as it is on disk: one that cannot be read is said to be so
// (never "no model", which would invite a download), and every change to it
// shows without the settings being opened again.
TEST_F(SpeechModelManagerTest, TheFolderStatesAreReportedAsTheyAre)
{
    // `problemPart` is the piece of the message that follows the folder's path.
    // `needsOrdinaryUser` marks rows that rest on file permissions.
    struct Row {
        const char* name;
        std::function<void()> setUp;
        SpeechModelFolder::Access::State state;
        QString problemPart = {}; // empty: none
        bool needsOrdinaryUser = false;
    };
    // `chmod` takes the path as the file system's bytes, not as a QString.
    const QByteArray folderPath = QFile::encodeName(folder());
    // Each row leads to a different answer: a folder not made yet or an empty one is no problem
    // and gives no message, one that cannot be listed is unreadable, and one with mode 0500 can be
    // read but takes no new files.
    const std::vector<Row> rows = {
        {.name = "not made yet", .setUp = [] {},
         .state = SpeechModelFolder::Access::State::Missing},
        {.name = "made and empty", .setUp = [this] { QDir().mkpath(folder()); },
         .state = SpeechModelFolder::Access::State::Usable},
        {.name = "a file where the folder belongs",
         .setUp =
             [this] {
                 QFile f(folder());
                 ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             },
         .state = SpeechModelFolder::Access::State::Unreadable, .problemPart = u"」を読めません（"_s},
        {.name = "no permission to read",
         .setUp =
             [this, folderPath] {
                 QDir().mkpath(folder());
                 ::chmod(folderPath.constData(), 0);
             },
         .state = SpeechModelFolder::Access::State::Unreadable, .problemPart = u"」を読めません（"_s,
         .needsOrdinaryUser = true},
        {.name = "read-only",
         .setUp =
             [this, folderPath] {
                 QDir().mkpath(folder());
                 ::chmod(folderPath.constData(), 0500);
             },
         .state = SpeechModelFolder::Access::State::Unwritable, .problemPart = u"」に書き込めません（"_s,
         .needsOrdinaryUser = true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsOrdinaryUser && ::geteuid() == 0)
            continue; // root reads and writes any folder
        // The manager goes before its folder is changed. The permissions are restored before the
        // removal, as a folder with mode 0 can be neither listed nor emptied.
        manager.reset();
        ::chmod(folderPath.constData(), 0700);
        QDir(folder()).removeRecursively();
        // For the row that puts a file in the folder's place: `removeRecursively` only removes
        // directories.
        QFile::remove(folder());
        row.setUp();
        SpeechModelManager& m = make();
        EXPECT_EQ(m.folderAccess().state, row.state);
        const std::optional<QString> problem = m.folderAccess().problem();
        if (row.problemPart.isEmpty()) {
            EXPECT_EQ(problem, std::nullopt);
            continue;
        }
        ASSERT_TRUE(problem.has_value());
        EXPECT_TRUE(problem->contains(u"音声モデルのフォルダー「"_s + folder() + row.problemPart)) << problem->toStdString();
        // After this the permissions are given back, so that the temporary directory can be
        // deleted even when this was the last row to run.
        EXPECT_FALSE(m.hasUsableModel());
        ::chmod(folderPath.constData(), 0700);
    }
}

// Goes through changes made outside the app, with no call to `refresh()`: whatever the manager
// knows here it has learnt by watching.
TEST_F(SpeechModelManagerTest, FilesAndTheFolderChangedByHandShowWithoutALookAgain)
{
    // A file in place of the folder: it cannot be listed.
    {
        QFile f(folder());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    SpeechModelManager& m = make();
    // Attached after the manager is built, so what it counts are the changes made by hand below.
    QSignalSpy installed(&m, &SpeechModelManager::installedModelsChanged);
    ASSERT_EQ(m.folderAccess().state, SpeechModelFolder::Access::State::Unreadable);

    // A file put in is looked at once it has kept still for a moment.
    auto settled = [&](auto done) {
        return testing::waitFor([&] {
            clock.advance(SpeechModelManager::kSettleTime);
            return done();
        });
    };
    // Mended: the folder, with a downloaded model in it.
    ASSERT_TRUE(QFile::remove(folder()));
    // Makes the folder again where the file stood, and the model in it in one go.
    put(u"ggml-tiny-test.bin"_s, served);
    ASSERT_TRUE(settled([&] { return m.hasUsableModel(); }));
    EXPECT_EQ(m.folderAccess().state, SpeechModelFolder::Access::State::Usable);
    EXPECT_EQ(installed.count(), 1) << "the recogniser is told, and prepares again";

    // A file dropped in is tested and offered; one taken out goes.
    put(u"kotoba.bin"_s, "lmgg-weights");
    ASSERT_TRUE(settled([&] {
        const auto row = m.row(u"kotoba.bin"_s);
        return row && row->state == State::Installed;
    }));
    ASSERT_TRUE(QFile::remove(folder() + u"/kotoba.bin"_s));
    // A file that has gone needs no settling, so this waits for the file event alone, without
    // moving the clock.
    ASSERT_TRUE(testing::waitFor([&] { return !m.row(u"kotoba.bin"_s); }));

    // The folder removed and made again: still watched.
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    // With the folder gone, its only model is no longer usable, and that too must be noticed
    // without a refresh.
    ASSERT_TRUE(testing::waitFor([&] { return !m.hasUsableModel(); }));
    // Creates a new directory under the old path, so what the manager watches must not be tied to
    // the one removed.
    put(u"ggml-tiny-test.bin"_s, served);
    ASSERT_TRUE(settled([&] { return m.hasUsableModel(); }));
}

TEST(SpeechModelManagerTextsTest, TheProgressLineGivesBytesSpeedAndTimeLeft)
{
    constexpr qint64 kMiB = 1024 * 1024;
    // Pairs a progress record with the exact line shown for it; the function is static, so no
    // manager or folder is needed.
    struct Row {
        const char* name;
        SpeechModelDownloadProgress progress;
        QString expected;
    };
    // Units are powers of 1024. The time is the one given, not worked out from the speed, and is
    // rounded up: 2900 s is 48.3 minutes and shows as 49, and 15,800 s is 4 hours and 23.3 minutes
    // and shows as 4 hours 24. 1549 MB is 1.51 GB, shown as 1.5. With no speed the bracket is left
    // out, and while verifying the byte counts give way to a text.
    const Row rows[] = {
        {"speed not known yet", {.receivedBytes = 0, .totalBytes = 466 * kMiB}, u"0 KB / 466 MB"_s},
        {"seconds", {120 * kMiB, 466 * kMiB, 12.5 * kMiB, 28}, u"120 MB / 466 MB（12.5 MB/秒、残り約 28 秒）"_s},
        {"minutes", {100 * kMiB, qint64(1.5 * 1024) * kMiB, 512 * 1024.0, 2900},
         u"100 MB / 1.5 GB（512 KB/秒、残り約 49 分）"_s},
        {"hours", {kMiB, 1549 * kMiB, 100 * 1024.0, 15'800}, u"1 MB / 1.5 GB（100 KB/秒、残り約 4 時間 24 分）"_s},
        {"checking", {.receivedBytes = 466 * kMiB, .totalBytes = 466 * kMiB, .verifying = true},
         u"ファイルを確かめています…"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SpeechModelManager::progressText(row.progress), row.expected);
    }
}

TEST(SpeechModelManagerTextsTest, RemovingSaysHowTheModelWouldComeBack)
{
    // `catalogued` decides the wording: this file can be fetched again, while one without the mark
    // has to be picked from the user's own copy.
    const SpeechModelRow downloaded{.fileName = u"ggml-small.bin"_s, .catalogued = true, .state = State::Installed};
    const SpeechModelRow added{.fileName = u"kotoba.bin"_s, .state = State::Installed};
    EXPECT_EQ(SpeechModelManager::removeQuestion(downloaded),
              u"「ggml-small.bin」をこの PC から削除しますか？ もう一度使うには、ダウンロードし直します。"_s);
    // Nothing to download for a file of the user's own.
    EXPECT_EQ(SpeechModelManager::removeQuestion(added),
              u"「kotoba.bin」をこの PC から削除しますか？ もう一度使うには、元のファイルを「ファイルから追加…」で選び直します。"_s);
}

TEST(RecognitionSettingsModelsTest, WarnsWhileTheDeviceEngineHasNoModel)
{
    testing::BareController bare;
    VirtualClock clock;
    QNetworkAccessManager network;
    // A path that nothing creates, so the manager has no model to offer.
    const QString empty = bare.dir.path() + u"/empty-models"_s;
    // Uses the settings of the same controller as the page, so the engine chosen below and the
    // missing model are judged on one set of settings.
    SpeechModelManager models({.network = &network, .clock = &clock, .settings = &bare.controller->settings(), .folder = empty});
    RecognitionSettingsModel page(*bare.controller, &models);
    EXPECT_TRUE(page.showsMissingModelWarning());
    EXPECT_TRUE(page.folderHint().startsWith(u"保存先: "_s + empty));
    // A cloud engine needs no model file, so the warning goes although the folder is still without
    // one.
    bare.controller->settings().setEngineKind(ElevenLabsRecogniser::kind);
    EXPECT_FALSE(page.showsMissingModelWarning());
    // A page made without a manager cannot know about models. The on-device engine is set again
    // first, so it is the absent manager, not the engine, that keeps the warning away.
    RecognitionSettingsModel withoutModels(*bare.controller);
    bare.controller->settings().setEngineKind(EngineKind::OnDevice);
    EXPECT_FALSE(withoutModels.showsMissingModelWarning());
}

} // namespace
} // namespace veskaro
