// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "core/kit/files.h"
#include "core/kit/temporary_files.h"
#include "support/temp_dir.h"

namespace veskaro::files {
namespace {

int modeOf(const QString& path)
{
    struct stat st{};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

class FilesTest : public testing::TempDirTest {};

TEST_F(FilesTest, AtomicWriteCreatesAndReplacesWithTheGivenPermissions)
{
    const QString file = path(QStringLiteral("data.json"));
    ASSERT_TRUE(writeAtomically(file, "first"));
    EXPECT_EQ(readFile(QStringLiteral("data.json")), "first");
    EXPECT_EQ(modeOf(file), 0600);

    ASSERT_TRUE(writeAtomically(file, "second, longer", 0644));
    EXPECT_EQ(readFile(QStringLiteral("data.json")), "second, longer");
    EXPECT_EQ(modeOf(file), 0644);
    EXPECT_EQ(entries(root()), QStringList{QStringLiteral("data.json")}); // no temporary file left
}

TEST_F(FilesTest, FailedAtomicWriteKeepsTheOldFileAndRemovesTheTemporaryFile)
{
    const QString file = path(QStringLiteral("data.json"));
    writeFile(QStringLiteral("data.json"), "old");

    // Root ignores permissions, so the write is made to fail by a file size limit.
    struct rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto result = writeAtomically(file, QByteArray(100, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, FileErrorKind::Io);
    EXPECT_EQ(result.error().errnoValue, EFBIG);
    EXPECT_EQ(readFile(QStringLiteral("data.json")), "old");
    EXPECT_EQ(entries(root()), QStringList{QStringLiteral("data.json")});
}

TEST_F(FilesTest, AtomicWriteFailuresAreReported)
{
    const auto noFolder = writeAtomically(path(QStringLiteral("missing/data.json")), "x");
    ASSERT_FALSE(noFolder);
    EXPECT_EQ(noFolder.error().kind, FileErrorKind::NotFound);

    // A folder standing at the target: the rename fails and nothing is left behind.
    ASSERT_TRUE(QDir(root()).mkpath(QStringLiteral("taken/inside")));
    const auto folderInTheWay = writeAtomically(path(QStringLiteral("taken")), "x");
    ASSERT_FALSE(folderInTheWay);
    EXPECT_EQ(entries(root()), QStringList{QStringLiteral("taken")});
}

TEST(FileWriteFailureReasonTest, NamesTheCauseAndWhatToDoInJapanese)
{
    struct Row {
        const char* name;
        int errnoValue;
        QString cause; // the words that tell the user what stands in the way
    };
    const Row rows[] = {
        {.name = "disk full", .errnoValue = ENOSPC, .cause = QStringLiteral("ディスクがいっぱい")},
        {.name = "quota", .errnoValue = EDQUOT, .cause = QStringLiteral("容量の上限")},
        {.name = "no permission", .errnoValue = EACCES, .cause = QStringLiteral("書き込む権限がありません")},
        {.name = "not permitted", .errnoValue = EPERM, .cause = QStringLiteral("書き込む権限がありません")},
        {.name = "read-only", .errnoValue = EROFS, .cause = QStringLiteral("読み取り専用")},
        {.name = "folder gone", .errnoValue = ENOENT, .cause = QStringLiteral("フォルダが見つかりません")},
        {.name = "file too big", .errnoValue = EFBIG, .cause = QStringLiteral("ファイルの大きさを超えて")},
        {.name = "a folder by that name", .errnoValue = EISDIR, .cause = QStringLiteral("同じ名前のフォルダ")},
        {.name = "input/output error", .errnoValue = EIO, .cause = QStringLiteral("読み書きでエラー")},
        {.name = "anything else", .errnoValue = EBUSY, .cause = QStringLiteral("空き容量を確かめて")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString reason = writeFailureReason(FileError{FileErrorKind::Io, row.errnoValue, QStringLiteral("write: x")});
        EXPECT_TRUE(reason.contains(row.cause)) << reason.toStdString();
        // The system's own (English) text stays in the log.
        EXPECT_FALSE(reason.contains(QStringLiteral("write")));
        EXPECT_FALSE(reason.endsWith(u'。'));
    }
}

TEST_F(FilesTest, WriteNewNeverReplacesOrFollowsALink)
{
    const QString file = path(QStringLiteral("new.txt"));
    ASSERT_TRUE(writeNew(file, "one"));
    EXPECT_EQ(modeOf(file), 0600);
    const auto again = writeNew(file, "two");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().errnoValue, EEXIST);
    EXPECT_EQ(readFile(QStringLiteral("new.txt")), "one");

    const QString link = path(QStringLiteral("link"));
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("target"))).constData(),
                        QFile::encodeName(link).constData()), 0);
    EXPECT_FALSE(writeNew(link, "x"));
    EXPECT_FALSE(exists(path(QStringLiteral("target"))));
}

TEST_F(FilesTest, AtomicWriteIfAbsentPutsAWholeFileOnlyWhereNothingStands)
{
    const QString file = path(QStringLiteral("sample.json"));
    ASSERT_TRUE(writeAtomicallyIfAbsent(file, "one"));
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(readFile(QStringLiteral("sample.json")), "one");

    const auto again = writeAtomicallyIfAbsent(file, "two");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().errnoValue, EEXIST);
    EXPECT_EQ(readFile(QStringLiteral("sample.json")), "one");

    // A dangling link counts as something standing there, and is not followed.
    const QString link = path(QStringLiteral("link"));
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("target"))).constData(),
                        QFile::encodeName(link).constData()), 0);
    EXPECT_FALSE(writeAtomicallyIfAbsent(link, "x"));
    EXPECT_FALSE(exists(path(QStringLiteral("target"))));
    // No temporary file is left behind either way.
    EXPECT_EQ(entries(root()), (QStringList{QStringLiteral("link"), QStringLiteral("sample.json")}));
}

// A write killed at any point leaves, under the file's own name, nothing new
// or the whole new file (or the old one), never an empty or cut-short file;
// what it leaves beside it is a temporary file that the cleanup takes.
TEST_F(FilesTest, AWriteCutShortAnywhereLeavesNoPartOfTheFile)
{
    const QByteArray data(100'000, 'x');
    const struct {
        const char* name;
        std::function<Expected<void, FileError>(const QString&)> write;
        const char* before; // what stood at the path; nullptr for nothing
    } writers[] = {
        {"new file", [&](const QString& p) { return writeNew(p, data); }, nullptr},
        {"if absent", [&](const QString& p) { return writeAtomicallyIfAbsent(p, data); }, nullptr},
        {"replacing", [&](const QString& p) { return writeAtomically(p, data); }, "old"},
        {"replacing, swapping the old one out",
         [&](const QString& p) -> Expected<void, FileError> {
             if (auto replaced = replaceAtomically(p, data); !replaced)
                 return unexpected(replaced.error());
             return {};
         },
         "old"},
    };
    for (const auto& writer : writers) {
        for (const WriteStep step : {WriteStep::TemporaryCreated, WriteStep::TemporaryWritten,
                                     WriteStep::TemporaryComplete}) {
            SCOPED_TRACE(std::string(writer.name) + " cut at step " + std::to_string(int(step)));
            const QString file = path(QStringLiteral("kept.json"));
            QFile::remove(file);
            if (writer.before)
                writeFile(QStringLiteral("kept.json"), writer.before);
            setWriteInterruptionForTesting([step](WriteStep at) { return at == step; });
            const auto written = writer.write(file);
            setWriteInterruptionForTesting({});
            ASSERT_FALSE(written);
            if (writer.before)
                EXPECT_EQ(readFile(QStringLiteral("kept.json")), writer.before);
            else
                EXPECT_FALSE(exists(file));
            const QStringList left = entries(root());
            EXPECT_EQ(left.size(), writer.before ? 2 : 1);
            EXPECT_EQ(removeStaleTemporaryFiles(file, QDateTime::currentDateTimeUtc().addSecs(60)), 1);
            EXPECT_EQ(entries(root()), writer.before ? QStringList{QStringLiteral("kept.json")} : QStringList());
        }
    }
}

// The file a replacing write puts its new file over is swapped out in the
// same step and given back whole, with the stamp it had in place, so that a
// version another writer put there the instant before is never lost.
TEST_F(FilesTest, ReplacingGivesBackTheFileItSwappedOut)
{
    const QString file = path(QStringLiteral("store.json"));
    const auto first = replaceAtomically(file, "one");
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->displaced.has_value()) << "nothing stood there";
    EXPECT_TRUE(sameVersion(first->written, stampOf(file)));
    EXPECT_EQ(modeOf(file), 0600);

    ASSERT_TRUE(writeAtomically(file, "theirs"));
    const FileStamp theirs = stampOf(file);
    const auto second = replaceAtomically(file, "two");
    ASSERT_TRUE(second);
    EXPECT_EQ(readFile(QStringLiteral("store.json")), "two");
    EXPECT_TRUE(sameVersion(second->written, stampOf(file)));
    ASSERT_TRUE(second->displaced.has_value());
    EXPECT_TRUE(sameVersion(second->displacedStamp, theirs));
    QFile displaced(*second->displaced);
    ASSERT_TRUE(displaced.open(QIODevice::ReadOnly));
    EXPECT_EQ(displaced.readAll(), "theirs");
    EXPECT_EQ(removeStaleTemporaryFiles(file, QDateTime::currentDateTimeUtc().addSecs(60)), 1)
        << "it lies under one of the file's temporary names";
}

TEST_F(FilesTest, StaleTemporaryFilesOfAStoreGoAndNoOneElses)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto make = [&](const QString& name, int ageSeconds) {
        writeFile(name, "{}");
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(now.addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    };
    make(QStringLiteral(".modes.json.tmp-1x9zk3"), 60);                            // own, killed
    make(QStringLiteral(".modes.unreadable-20260101-090000.json.tmp-Ab12"), 60);   // own kept copy, killed
    make(QStringLiteral(".modes.json.tmp-q7"), 2);                                 // own, still being written
    make(QStringLiteral(".defaults.json.tmp-1x9zk3"), 60);                         // another store's
    make(QStringLiteral(".modes.json.tmp-1x.9z"), 60);                             // not a temporary name
    make(QStringLiteral("modes.json.tmp-abc"), 60);                                // not hidden: not ours
    const auto isOwn = [](const QString& name) {
        return name == QStringLiteral("modes.json") || name.startsWith(QStringLiteral("modes.unreadable-"));
    };
    EXPECT_EQ(removeStaleTemporaryFiles(root(), isOwn, now.addSecs(-10)), 2);
    EXPECT_EQ(entries(root()), (QStringList{QStringLiteral(".defaults.json.tmp-1x9zk3"),
                                            QStringLiteral(".modes.json.tmp-1x.9z"),
                                            QStringLiteral(".modes.json.tmp-q7"),
                                            QStringLiteral("modes.json.tmp-abc")}));
}

TEST_F(FilesTest, ReadAllTellsMissingFromUnreadable)
{
    writeFile(QStringLiteral("a"), QByteArray("bytes\0more", 10));
    const auto ok = readAll(path(QStringLiteral("a")));
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, QByteArray("bytes\0more", 10));

    const auto missing = readAll(path(QStringLiteral("none")));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, FileErrorKind::NotFound);

    QDir(root()).mkdir(QStringLiteral("dir"));
    const auto folder = readAll(path(QStringLiteral("dir")));
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, FileErrorKind::Io);
}

TEST_F(FilesTest, PrivateDirectoryIsCreatedWithParentsAndMadePrivate)
{
    const QString deep = path(QStringLiteral("a/b/c"));
    ASSERT_TRUE(ensurePrivateDirectory(deep));
    EXPECT_EQ(modeOf(deep), 0700);

    const QString open = path(QStringLiteral("open"));
    ASSERT_EQ(::mkdir(QFile::encodeName(open).constData(), 0755), 0);
    ::chmod(QFile::encodeName(open).constData(), 0755);
    ASSERT_TRUE(ensurePrivateDirectory(open));
    EXPECT_EQ(modeOf(open), 0700);

    writeFile(QStringLiteral("file"), "x");
    EXPECT_FALSE(ensurePrivateDirectory(path(QStringLiteral("file/sub"))));
}

TEST_F(FilesTest, ScratchFolderLivesUnderTheRuntimeFolder)
{
    const QString runtime = path(QStringLiteral("run"));
    ASSERT_TRUE(ensurePrivateDirectory(runtime));
    ScopedEnv env("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const auto dir = privateScratchDirectory(QStringLiteral("uploads"));
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, runtime + QStringLiteral("/Veskaro/uploads"));
    EXPECT_EQ(modeOf(*dir), 0700);
    EXPECT_EQ(modeOf(runtime + QStringLiteral("/Veskaro")), 0700);
    // Asking again finds the same folder.
    EXPECT_EQ(privateScratchDirectory(QStringLiteral("uploads")).valueOr({}), *dir);
}

TEST_F(FilesTest, ScratchFolderFallsBackToTheCacheWithoutAPrivateRuntimeFolder)
{
    const QString shared = path(QStringLiteral("shared"));
    ASSERT_EQ(::mkdir(QFile::encodeName(shared).constData(), 0777), 0);
    ::chmod(QFile::encodeName(shared).constData(), 0777);
    const QString cache = path(QStringLiteral("cache"));
    ScopedEnv cacheEnv("XDG_CACHE_HOME", QFile::encodeName(cache));
    for (const QByteArray& runtime : {QByteArray(), QFile::encodeName(shared)}) {
        SCOPED_TRACE(runtime.isNull() ? "unset" : "world-writable");
        ScopedEnv env("XDG_RUNTIME_DIR", runtime);
        const auto dir = privateScratchDirectory(QStringLiteral("audio"));
        ASSERT_TRUE(dir);
        EXPECT_EQ(*dir, cache + QStringLiteral("/Veskaro/audio"));
        EXPECT_EQ(modeOf(*dir), 0700);
    }
}

TEST_F(FilesTest, ScratchFolderRefusesLinksForeignOwnersAndPathNames)
{
    const QString runtime = path(QStringLiteral("run"));
    ASSERT_TRUE(ensurePrivateDirectory(runtime + QStringLiteral("/Veskaro")));
    ScopedEnv env("XDG_RUNTIME_DIR", QFile::encodeName(runtime));

    ASSERT_TRUE(ensurePrivateDirectory(path(QStringLiteral("elsewhere"))));
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("elsewhere"))).constData(),
                        QFile::encodeName(runtime + QStringLiteral("/Veskaro/linked")).constData()), 0);
    const auto linked = privateScratchDirectory(QStringLiteral("linked"));
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().kind, FileErrorKind::IsSymlink);

    const QString foreign = runtime + QStringLiteral("/Veskaro/foreign");
    ASSERT_EQ(::mkdir(QFile::encodeName(foreign).constData(), 0700), 0);
    if (::chown(QFile::encodeName(foreign).constData(), 54321, 54321) == 0) {
        const auto notOurs = privateScratchDirectory(QStringLiteral("foreign"));
        ASSERT_FALSE(notOurs);
        EXPECT_EQ(notOurs.error().kind, FileErrorKind::PermissionDenied);
    }

    for (const char* name : {"", ".", "..", "../escape", "a/b"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(privateScratchDirectory(QString::fromLatin1(name)));
    }
}

TEST_F(FilesTest, CreateExclusiveGivesAPrivateNewFile)
{
    const QString file = path(QStringLiteral("upload.bin"));
    const auto fd = createExclusive(file);
    ASSERT_TRUE(fd);
    EXPECT_EQ(::write(*fd, "abc", 3), 3);
    ::close(*fd);
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(readFile(QStringLiteral("upload.bin")), "abc");
    EXPECT_FALSE(createExclusive(file));
}

} // namespace
} // namespace veskaro::files
