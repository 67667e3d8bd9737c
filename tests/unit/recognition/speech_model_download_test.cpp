// SPDX-License-Identifier: MIT
// Downloading a speech model from a local server that serves a generated
// model file: progress, resuming, the failures and what each leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/mount.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QRandomGenerator>

#include "core/kit/clock.h"
#include "core/recognition/models/speech_model_download.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace veskaro {
namespace {

using testing::HttpTestServer;
using Cause = SpeechModelInstallError::Cause;

// A file shaped like a model: whisper.cpp's magic, then bytes that do not repeat.
QByteArray generatedModel(qsizetype size)
{
    // The magic number is stored in little-endian order, so "ggml" reads backwards in the file.
    QByteArray bytes("lmgg");
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator generator(29);
    while (bytes.size() < size)
        bytes.append(char(generator.bounded(256)));
    // Changes something only for sizes under four, where the loop does not run and the magic
    // itself is cut short.
    bytes.resize(size);
    return bytes;
}

// Gives 40 lower-case hex digits, the form in which the tests fill the entry's checksum.
QByteArray sha1(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex(); }

// Gives each test its own folder, local server and clock. A test scripts the server's replies,
// adjusts the hooks below and calls run(), which builds a new download each time. What passes from
// one run to the next is therefore what lies in the folder, plus the fixture's own fields.
class SpeechModelDownloadTest : public testing::TempDirTest {
protected:
    // 307200 bytes: more than the 64 KiB disk and the 120 KiB cut used below, so those transfers
    // stop in the middle of the file.
    static constexpr qsizetype kSize = 300 * 1024;

    SpeechModelDownloadTest() : body(generatedModel(kSize))
    {
        // Set here and not in the initialiser list because the checksum needs the finished body.
        entry = {u"test"_s, u"ggml-test.bin"_s, kSize, sha1(body), {}};
    }
    QString folder() const { return path(u"models"_s); }
    QString installed() const { return folder() + u"/ggml-test.bin"_s; }
    // The unfinished file lies in the same folder under a hidden name of its own, so the tests can
    // tell a kept part from an installed model by path alone.
    QString partial() const { return folder() + u"/.ggml-test.bin.part"_s; }

    // Runs one download to its end; the progress reports are kept.
    SpeechModelDownloadResult run(std::function<void(SpeechModelDownload&)> whileRunning = {})
    {
        // Built anew for each run, so hooks changed between two runs take effect in the second.
        SpeechModelDownload::Services services{.network = &network,
                                               .clock = &clock,
                                               .loadTest = loadTest,
                                               .freeSpace = freeSpace,
                                               .physicalMemory = [this] { return memory; }};
        // An address left empty means the local server; a test sets one only to have it refused.
        SpeechModelDownload download(services, address.isEmpty() ? QUrl(server.url(u"/ggml-test.bin"_s)) : address,
                                     folder(), entry);
        std::optional<SpeechModelDownloadResult> result;
        // Both signals are connected before start(), so that the first report, at zero bytes, is
        // not missed.
        QObject::connect(&download, &SpeechModelDownload::progressed,
                         [this](const SpeechModelDownloadProgress& p) { progress.push_back(p); });
        QObject::connect(&download, &SpeechModelDownload::finished,
                         [&result](const SpeechModelDownloadResult& r) { result = r; });
        download.start();
        // The callback gets a started download and may run the event loop itself, for example to
        // wait until the server holds the request.
        if (whileRunning)
            whileRunning(download);
        // The time limit turns a download that never finishes into a test failure. The caller then
        // gets a default result, so no empty optional is read.
        EXPECT_TRUE(testing::waitFor([&] { return result.has_value(); }, 10'000));
        return result.value_or(SpeechModelDownloadResult{});
    }
    // A file that cannot be opened reads as empty, so comparing it with expected content fails
    // instead of stopping the test.
    QByteArray fileBytes(const QString& name) const
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // One entry for each request, in order of arrival; an empty entry is a request for the whole
    // file.
    std::vector<QByteArray> rangesAsked() const
    {
        std::vector<QByteArray> ranges;
        for (const auto& request : server.requests())
            ranges.push_back(request.header("Range"));
        return ranges;
    }
    // The last position in Content-Range is inclusive, hence the size minus one: resuming the
    // 307200-byte body at 122880 gives "bytes 122880-307199/307200".
    static HttpTestServer::Reply partialAnswer(const QByteArray& whole, qsizetype from)
    {
        return HttpTestServer::answer(
            206, whole.mid(from),
            {{"Content-Type", "application/octet-stream"},
             {"Content-Range", "bytes " + QByteArray::number(from) + '-' + QByteArray::number(whole.size() - 1) + '/' +
                                   QByteArray::number(whole.size())}});
    }

    QByteArray body;
    SpeechModelEntry entry;
    HttpTestServer server;
    QNetworkAccessManager network;
    VirtualClock clock;
    SpeechModelInstaller::LoadTest loadTest;
    // The defaults, 1 TiB of free space and 16 GiB of memory, let a download pass the checks made
    // before fetching. The cast comes before the shift because neither value fits in a 32-bit int.
    SpeechModelInstaller::FreeSpace freeSpace = [](const QString&) { return qint64(1) << 40; };
    qint64 memory = qint64(16) << 30;
    QUrl address;
    // run() only appends, so a test that looks at the reports of a second run has to clear this
    // first.
    std::vector<SpeechModelDownloadProgress> progress;
};

TEST_F(SpeechModelDownloadTest, InstallsTheVerifiedFileAndReportsItsProgress)
{
    server.script("GET", u"/ggml-test.bin"_s,
                  {HttpTestServer::answer(200, body, {{"Content-Type", "application/octet-stream"}})});
    QStringList loaded;
    // Returning no text means the model loads; a text is the reason why it does not. Recording the
    // names shows that the test ran once, and on which file.
    loadTest = [&loaded](const QString& path) -> std::optional<QString> {
        loaded << QFileInfo(path).fileName();
        return std::nullopt;
    };
    const SpeechModelDownloadResult result = run();
    ASSERT_FALSE(result.error) << result.error->description().toStdString();
    EXPECT_EQ(result.installedPath, installed());
    EXPECT_EQ(fileBytes(installed()), body);
    // In Qt's permission bits the two low hex digits belong to the group and to others. 0x6600
    // passes, while 0x6644 leaves 0x0044 and fails.
    EXPECT_EQ(QFileInfo(installed()).permissions() & 0x0077, 0) << "readable by the user only";
    EXPECT_FALSE(QFile::exists(partial()));
    // The recogniser's load test ran on the checked file before it took its name.
    EXPECT_EQ(loaded, QStringList{u".ggml-test.bin.part"_s});

    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front().receivedBytes, 0);
    // Equal neighbours are allowed, since a report can change the verifying flag without any new
    // bytes.
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i].receivedBytes, progress[i - 1].receivedBytes);
    EXPECT_EQ(progress.back().receivedBytes, kSize);
    EXPECT_EQ(progress.back().totalBytes, kSize);
    EXPECT_TRUE(progress.back().verifying);
    const auto request = server.requests().front();
    EXPECT_TRUE(request.header("Range").isEmpty());
    // A compressed body would have a different length, which could be neither compared with the
    // published size nor used as the offset for resuming.
    EXPECT_EQ(request.header("Accept-Encoding"), "identity");
    EXPECT_TRUE(request.header("Cookie").isEmpty());
}

// A file put in the folder under the model's name while it downloaded (a
// copy by hand) is the user's: the download goes beside it, never over it.
TEST_F(SpeechModelDownloadTest, AFileThatTookTheNameMeanwhileIsNeverReplaced)
{
    server.script("GET", u"/ggml-test.bin"_s,
                  {HttpTestServer::answer(200, body, {{"Content-Type", "application/octet-stream"}})});
    const QByteArray byHand("lmgg copied in by hand");
    // The last check before the move is the moment the name is taken.
    loadTest = [this, byHand](const QString&) -> std::optional<QString> {
        QFile f(installed());
        if (f.open(QIODevice::WriteOnly))
            f.write(byHand);
        return std::nullopt;
    };
    const SpeechModelDownloadResult result = run();
    ASSERT_FALSE(result.error) << result.error->description().toStdString();
    EXPECT_EQ(fileBytes(installed()), byHand);
    // The number goes before the extension. The result carries the path really used, so a caller
    // must take it from there and not build it from the entry's file name.
    EXPECT_EQ(result.installedPath, folder() + u"/ggml-test (2).bin"_s);
    EXPECT_EQ(fileBytes(folder() + u"/ggml-test (2).bin"_s), body);
    EXPECT_FALSE(QFile::exists(partial()));
}

// Two runs share one script: the first reply breaks off after 122880 of the 307200 bytes promised,
// the second sends the rest. Each run has its own download object, so the part on disk is all the
// second one can resume from.
TEST_F(SpeechModelDownloadTest, ResumesFromWhereADroppedConnectionLeftOff)
{
    const qsizetype cut = 120 * 1024;
    server.script("GET", u"/ggml-test.bin"_s,
                  {HttpTestServer::truncate(body.left(cut), kSize), partialAnswer(body, cut)});
    const SpeechModelDownloadResult dropped = run();
    ASSERT_TRUE(dropped.error);
    EXPECT_EQ(dropped.error->cause, Cause::ConnectionLost);
    EXPECT_TRUE(dropped.error->resumable());
    EXPECT_FALSE(QFile::exists(installed())) << "nothing half-installed";
    // The part must hold exactly the bytes received, because its length becomes the next offset,
    // here "bytes=122880-". One byte too many or too few would shift the rest and spoil the
    // checksum.
    EXPECT_EQ(fileBytes(partial()), body.left(cut));

    // Drops the first run's reports, which start at zero and would fail the checks at the end.
    progress.clear();
    const SpeechModelDownloadResult resumed = run();
    ASSERT_FALSE(resumed.error) << resumed.error->description().toStdString();
    EXPECT_EQ(fileBytes(installed()), body);
    // When the drop reaches Qt together with the last bytes, Qt takes the
    // short body for a finished reply and also sends that first request once
    // more on its own; the copy's answer goes nowhere and is aborted with the
    // reply. What the download itself asked: the whole file, then only the
    // rest, never the whole file again.
    const QByteArray rest = "bytes=" + QByteArray::number(cut) + '-';
    const std::vector<QByteArray> ranges = rangesAsked();
    ASSERT_GE(ranges.size(), 2u);
    EXPECT_TRUE(ranges.front().isEmpty());
    EXPECT_EQ(ranges.back(), rest);
    EXPECT_LE(ranges.size(), 3u);
    EXPECT_EQ(std::count(ranges.begin(), ranges.end(), rest), 1);
    // Bytes already on disk count as received, so the progress shown does not fall back to zero on
    // resuming.
    EXPECT_EQ(progress.front().receivedBytes, cut);
    for (const SpeechModelDownloadProgress& p : progress)
        EXPECT_GE(p.receivedBytes, cut) << "the resumed download started over";
}

// The part makes the download ask for a range, but the reply is 200 and not 206, so its body
// starts at byte zero and has to replace the part. Appended to it, the file would be 308200 bytes
// long and fail the checksum.
TEST_F(SpeechModelDownloadTest, AHostThatIgnoresTheRangeSendsTheWholeFileAgain)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    QFile stale(partial());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray(1000, 'x')); // not even the right start
    // Closing writes out the buffered bytes, so the download finds a part of 1000 bytes and asks
    // from there.
    stale.close();
    server.script("GET", u"/ggml-test.bin"_s,
                  {HttpTestServer::answer(200, body, {{"Content-Type", "application/octet-stream"}})});
    const SpeechModelDownloadResult result = run();
    ASSERT_FALSE(result.error) << result.error->description().toStdString();
    EXPECT_EQ(fileBytes(installed()), body);
    EXPECT_EQ(rangesAsked(), std::vector<QByteArray>{"bytes=1000-"});
}

// Each row scripts the replies and names the expected cause. In no row may a file appear under the
// model's name, and the hidden part stays only where a retry can use it.
TEST_F(SpeechModelDownloadTest, FailuresLeaveNothingTheRecogniserCouldLoad)
{
    // Only the first four bytes differ. The row publishes this file's own checksum and its load
    // test passes, so the refusal can only come from the look at the file's start.
    const QByteArray wrongStart = "GGUF" + body.mid(4);
    // A row names just what differs from these defaults. The status is compared in every row, so
    // the default of 0 also demands that failures other than HTTP ones carry no status.
    struct Row {
        const char* name = "";
        std::vector<HttpTestServer::Reply> replies{};
        QByteArray publishedSha1{}; // empty: the body's own
        std::optional<QString> loadFailure{};
        Cause cause = Cause::Http;
        int httpStatus = 0;
        bool partialKept = false;
        QString text{};
    };
    const auto whole = [](const QByteArray& b) {
        return HttpTestServer::answer(200, b, {{"Content-Type", "application/octet-stream"}});
    };
    const std::vector<Row> rows = {
        {.name = "not found",
         .replies = {HttpTestServer::answer(404, "Entry not found", {{"Content-Type", "text/plain"}})},
         .cause = Cause::Http,
         .httpStatus = 404,
         .text = u"モデルのファイルが配布元に見つかりません（HTTP 404）"_s},
        {.name = "a server error may pass: the part is kept",
         .replies = {HttpTestServer::truncate(body.left(4096), kSize), HttpTestServer::answer(503)},
         .cause = Cause::Http,
         .httpStatus = 503,
         .partialKept = true},
        {.name = "wrong checksum",
         .replies = {whole(body)},
         .publishedSha1 = "0000000000000000000000000000000000000000",
         .cause = Cause::ChecksumMismatch,
         .text = u"ダウンロードした「ggml-test.bin」が壊れていたので、削除しました（チェックサムが一致しません）。"
                 u"もう一度ダウンロードしてください"_s},
        {.name = "longer than published",
         .replies = {whole(body + "more")},
         .cause = Cause::ChecksumMismatch},
        {.name = "the recogniser cannot load it",
         .replies = {whole(body)},
         .loadFailure = u"テンソルの数が合いません"_s,
         .cause = Cause::DoesNotLoad,
         .text = u"「ggml-test.bin」は音声モデルとして読み込めませんでした: テンソルの数が合いません"_s},
        {.name = "not a whisper.cpp file at all",
         .replies = {whole(wrongStart)},
         .publishedSha1 = sha1(wrongStart),
         .cause = Cause::DoesNotLoad},
        {.name = "a redirect to plain HTTP elsewhere",
         .replies = {HttpTestServer::redirect(302, u"http://cdn.example/ggml-test.bin"_s)},
         .cause = Cause::NotSecure},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A part left by the row before would make this one ask for a range instead of the whole
        // file.
        QDir(folder()).removeRecursively();
        server.clearRequests();
        // The 503 row first drops the connection to leave a part, then fails on the retry.
        server.script("GET", u"/ggml-test.bin"_s, row.replies);
        if (row.httpStatus == 503) {
            // This run uses up the cut-off reply and leaves 4096 bytes, which have to survive the
            // 503 that the run below receives.
            ASSERT_EQ(run().error->cause, Cause::ConnectionLost);
        }
        // The entry belongs to the fixture, so the checksum is set again for every row; otherwise
        // one row's value would carry over into the next.
        entry.sha1 = row.publishedSha1.isEmpty() ? sha1(body) : row.publishedSha1;
        loadTest = [&row](const QString&) { return row.loadFailure; };
        const SpeechModelDownloadResult result = run();
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->cause, row.cause);
        EXPECT_EQ(result.error->httpStatus, row.httpStatus);
        // Rows without a text check the cause alone.
        if (!row.text.isEmpty()) {
            EXPECT_EQ(result.error->description(), row.text);
        }
        EXPECT_FALSE(QFile::exists(installed()));
        // Only the 503 row keeps its part. After the others the bytes are wrong, or there was
        // nothing to fetch.
        EXPECT_EQ(QFile::exists(partial()), row.partialKept);
    }
}

// The counterpart of the redirect row in the failure table: a redirect as such is followed, and
// what is refused there is a target on another host over plain HTTP.
TEST_F(SpeechModelDownloadTest, FollowsARedirectToTheFileServer)
{
    // The model host sends every download on to its file servers.
    server.script("GET", u"/ggml-test.bin"_s, {HttpTestServer::redirect(302, server.url(u"/cdn/ggml-test.bin"_s))});
    server.script("GET", u"/cdn/ggml-test.bin"_s,
                  {HttpTestServer::answer(200, body, {{"Content-Type", "application/octet-stream"}})});
    const SpeechModelDownloadResult result = run();
    ASSERT_FALSE(result.error) << result.error->description().toStdString();
    EXPECT_EQ(fileBytes(installed()), body);
}

// Each row breaks one condition and leaves the other two in order, so the cause shows which check
// refused.
TEST_F(SpeechModelDownloadTest, ChecksBeforeAnyByteIsFetched)
{
    struct Row {
        const char* name;
        qint64 free;
        qint64 memory;
        QUrl address;
        Cause cause;
        QString text;
    };
    const QUrl plain(u"http://models.example/ggml-test.bin"_s);
    // The first row needs 300 KiB and has 100, so the message asks for 200 KB more. The second
    // shows that the memory needed is not the file size alone: a 300 KiB model still asks for 512
    // MB.
    const std::vector<Row> rows = {
        {"not enough free space", 100 * 1024, qint64(16) << 30, {}, Cause::DiskFull,
         u"ディスクの空きが足りません。あと 200 KB の空きが必要です"_s},
        {"not enough memory", qint64(1) << 40, 256 * 1024 * 1024, {}, Cause::NotEnoughMemory,
         u"メモリが足りません。「ggml-test.bin」には 512 MB のメモリが要りますが、この PC は 256 MB です。"
         u"小さいモデルを選んでください"_s},
        {"plain HTTP to another host", qint64(1) << 40, qint64(16) << 30, plain, Cause::NotSecure,
         u"安全な接続（HTTPS）でない配布元からは、ダウンロードしません"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freeSpace = [&row](const QString&) { return row.free; };
        memory = row.memory;
        // The first two rows leave the address empty, so run() falls back to the local server,
        // which must still see no request.
        address = row.address;
        const SpeechModelDownloadResult result = run();
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->cause, row.cause);
        EXPECT_EQ(result.error->description(), row.text);
        // The count is not cleared between rows, so zero here covers the rows before as well.
        EXPECT_EQ(server.requestCount(), 0);
        EXPECT_FALSE(QFile::exists(partial()));
    }
}

TEST_F(SpeechModelDownloadTest, CancellingStopsAndRemovesThePart)
{
    server.script("GET", u"/ggml-test.bin"_s, {HttpTestServer::hold(HttpTestServer::answer(200, body))});
    const SpeechModelDownloadResult result = run([this](SpeechModelDownload& download) {
        // Waits until the server has the request, so that the cancel meets a transfer under way
        // and not one still being set up. A failed ASSERT leaves only this lambda; run() still
        // waits for its result.
        ASSERT_TRUE(testing::waitFor([this] { return server.heldCount() == 1; }));
        download.cancel();
    });
    // Lets the held reply go once the download object is gone, as run() has already returned.
    server.releaseHeld();
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->cause, Cause::Cancelled);
    EXPECT_FALSE(QFile::exists(partial()));
    EXPECT_FALSE(QFile::exists(installed()));
}

// The clock moves only when told to, so the minute of silence costs no real time. Unlike a
// cancelled download, this one has to report that it can be resumed.
TEST_F(SpeechModelDownloadTest, AStalledTransferEndsAfterAMinuteOfSilenceAndCanResume)
{
    server.script("GET", u"/ggml-test.bin"_s, {HttpTestServer::hold(HttpTestServer::answer(200, body))});
    const SpeechModelDownloadResult result = run([this](SpeechModelDownload&) {
        ASSERT_TRUE(testing::waitFor([this] { return server.heldCount() == 1; }));
        clock.advance(59s);
        // The condition never holds; the call just lets the event loop run for a moment between
        // the two steps, 59 s and 1 s, that make up the minute.
        testing::waitFor([] { return false; }, 20);
        clock.advance(1s);
    });
    server.releaseHeld();
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->cause, Cause::TimedOut);
    EXPECT_TRUE(result.error->resumable());
}

// A real full disk: a small tmpfs mounted over the folder (needs root).
TEST_F(SpeechModelDownloadTest, AFullDiskStopsTheDownloadAndRemovesThePart)
{
    // The folder has to exist before a file system can be mounted on it.
    ASSERT_TRUE(QDir().mkpath(folder()));
    // The disk holds 64 KiB and the body is 300, so writing fails part of the way through. Without
    // the right to mount, the test is skipped and not failed.
    if (::mount("tmpfs", QFile::encodeName(folder()).constData(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "a small tmpfs could not be mounted (not root, or no mount rights here): " << std::strerror(errno);
    // Unmounts on every way out, including a failed ASSERT, and before the fixture is destroyed,
    // so the mount is gone when the fixture ends. MNT_DETACH works even while a file there is
    // still open. It is created after the mount succeeded, so a skipped test unmounts nothing.
    struct Unmount {
        QString at;
        ~Unmount() { ::umount2(QFile::encodeName(at).constData(), MNT_DETACH); }
    } unmount{folder()};
    // The space check is passed by a file system that claims more than it has.
    server.script("GET", u"/ggml-test.bin"_s,
                  {HttpTestServer::answer(200, body, {{"Content-Type", "application/octet-stream"}})});
    const SpeechModelDownloadResult result = run();
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->cause, Cause::DiskFull);
    EXPECT_EQ(result.error->description(),
              u"ディスクがいっぱいになったので、ダウンロードを止めて途中のファイルを削除しました。"
              u"空きを作ってから、もう一度お試しください"_s);
    // The part takes up the very space that ran out, so it is not kept for resuming here.
    EXPECT_FALSE(QFile::exists(partial()));
    EXPECT_FALSE(QFile::exists(installed()));

    // Without the fake answer, the real free space refuses before fetching.
    freeSpace = nullptr;
    server.clearRequests();
    const SpeechModelDownloadResult refused = run();
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->cause, Cause::DiskFull);
    // Just a positive number is asked for, because the real free space of the small disk decides
    // the exact one.
    EXPECT_GT(refused.error->bytes, 0);
    EXPECT_EQ(server.requestCount(), 0);
}

// Samples are the time elapsed and the total received so far, not the bytes since the last sample.
// The rate is the growth across the samples still in the window, and there is none until they span
// long enough.
TEST(TransferRateTest, MeasuresOverTheLastSecondsOnly)
{
    using std::chrono::milliseconds;
    TransferRate rate;
    rate.add(milliseconds(0), 0);
    rate.add(milliseconds(500), 500'000);
    EXPECT_EQ(rate.bytesPerSecond(), std::nullopt) << "half a second says little";
    rate.add(milliseconds(1000), 1'000'000);
    EXPECT_DOUBLE_EQ(*rate.bytesPerSecond(), 1'000'000.0);
    // 2,500,000 bytes left at 1,000,000 a second take 2.5 s, reported as 3.
    EXPECT_EQ(rate.secondsLeft(2'500'000), 3) << "rounded up";
    // A stall: the window's older, faster samples drop out.
    for (int second = 2; second <= 8; ++second)
        rate.add(milliseconds(second * 1000), 1'000'000 + (second - 1) * 10'000);
    // From 1 s to 8 s the total grew by 70,000 bytes, which is 10,000 a second. An average since
    // the start would give 133,750, so the fast first second must have left the window.
    EXPECT_NEAR(*rate.bytesPerSecond(), 10'000.0, 1.0);
    rate.add(milliseconds(9000), 1'070'000);
    rate.add(milliseconds(10'000), 1'070'000);
    rate.add(milliseconds(14'000), 1'070'000);
    rate.add(milliseconds(15'000), 1'070'000);
    // The total last grew at 8 s. By 15 s the lower count from 7 s has to be out of the window,
    // which leaves equal totals and a rate of zero, not an empty one.
    EXPECT_EQ(rate.bytesPerSecond(), 0.0);
    // A rate of zero gives no estimate, which also avoids dividing by it.
    EXPECT_EQ(rate.secondsLeft(1000), std::nullopt) << "no time left while nothing arrives";
}

} // namespace
} // namespace veskaro
