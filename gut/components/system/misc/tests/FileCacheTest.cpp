#include "system/misc/filecache.h"

#include "system/os/oslogmanager.h"
#include "testsupport/system/ChildProcess.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/UniqueName.h"

#include <QByteArray>
#include <QSharedMemory>
#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::RunTogether;
using testsupport::TempDir;

constexpr qsizetype MB = 1 << 20;
// Whole seconds well in the past, so that anything written now is newer.
constexpr std::time_t Epoch = 1000000000;

std::string Std(QString const& text)
{
    return text.toStdString();
}

bool Exists(std::string const& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::time_t Modified(std::string const& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

void SetModified(std::string const& path, std::time_t seconds)
{
    timespec const times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

QByteArray Key(char const* hex)
{
    return QByteArray::fromHex(hex);
}
QByteArray Blob(qsizetype size, char fill = 'x')
{
    return QByteArray(size, fill);
}

// Every test has a cache directory of its own and a shared-memory key no
// other test or process uses, and records what the cache logs.
class FileCacheTest : public ::testing::Test {
protected:
    FileCacheTest()
        : m_key(QString::fromStdString(testsupport::UniqueName("gut_filecache_test"))),
          m_root(QString::fromStdString(m_temp / "cache"))
    {}

    // Runs after the caches of derived fixtures are gone: the last cache
    // object of a key to go detaches and so removes the segment.
    ~FileCacheTest() override
    {
        QSharedMemory probe(m_key);
        EXPECT_FALSE(probe.attach()) << "segment " << Std(m_key) << " left behind";
    }

    std::string Root() const { return Std(m_root); }
    std::string At(std::string const& relative) const { return Root() + "/" + relative; }
    std::string SizeFile() const { return TempDir::ReadFile(At("size")); }

    // The cache's lines of one severity.
    std::vector<std::string> Logged(Os::Log::Severity severity) const
    {
        std::vector<std::string> texts;
        for (testsupport::LogRecord const& record : m_log->Records())
            if (record.context == "FileCache" && record.severity == severity)
                texts.push_back(record.text);
        return texts;
    }

    bool LoggedError(std::string const& text) const
    {
        std::vector<std::string> const errors = Logged(Os::Log::Error);
        return std::find(errors.begin(), errors.end(), text) != errors.end();
    }

    TempDir m_temp;
    QString m_key;
    QString m_root;
    testsupport::ScopedNoFloodControl m_floods;
    Os::Log::Writer::Guard m_quiet{qor::string<char>("SysLog")};
    testsupport::ScopedLogRecorder m_log{qor::string<char>("FileCacheTestRecorder")};
};

TEST_F(FileCacheTest, KeysLayOutAsHexPathsUnderTwoDirectoryLevels)
{
    struct Case {
        char const* key;
        char const* path;
    };
    Case const cases[] = {
        {"abcdef", "a/b/cdef"},
        {"0001", "0/0/01"},
        {"ff007f10", "f/f/007f10"},
        {"2e2e2f2e2e", "2/e/2e2f2e2e"}, // "../..": hex digits only, never a path of its own
    };
    FileCache cache(m_root, m_key, 10);
    ASSERT_TRUE(cache.init());
    quint64 total = 0;
    qsizetype length = 0;
    for (Case const& c : cases) {
        QByteArray const data = Blob(length += 100);
        ASSERT_TRUE(cache.addData(Key(c.key), data)) << c.key;
        total += quint64(data.size());
        EXPECT_EQ(TempDir::ReadFile(At(c.path)), data.toStdString()) << c.key;
        EXPECT_EQ(Std(cache.getFilename(Key(c.key))), At(c.path)) << c.key;
    }
    EXPECT_EQ(SizeFile(), std::to_string(total) + "\n");
}

TEST_F(FileCacheTest, ReplacingABlobCountsOnlyTheNewLength)
{
    FileCache cache(m_root, m_key, 10);
    ASSERT_TRUE(cache.init());
    ASSERT_TRUE(cache.addData(Key("1234"), Blob(1000, 'a')));
    ASSERT_TRUE(cache.addData(Key("5678"), Blob(10, 'c')));
    EXPECT_EQ(SizeFile(), "1010\n");

    ASSERT_TRUE(cache.addData(Key("1234"), Blob(400, 'b')));
    EXPECT_EQ(SizeFile(), "410\n");
    EXPECT_EQ(TempDir::ReadFile(At("1/2/34")), std::string(400, 'b'));
    // Written beside its place and renamed: nothing else is left in the directory.
    using std::filesystem::directory_iterator;
    EXPECT_EQ(std::distance(directory_iterator(At("1/2")), directory_iterator()), 1);
    EXPECT_TRUE(Logged(Os::Log::Error).empty());
}

TEST_F(FileCacheTest, LookupFindsOnlyCachedBlobsAndRefreshesTheirTime)
{
    FileCache cache(m_root, m_key, 10);
    ASSERT_TRUE(cache.init());
    ASSERT_TRUE(cache.addData(Key("abcd"), Blob(50, 'q')));
    SetModified(At("a/b/cd"), Epoch);

    std::time_t const before = std::time(nullptr);
    EXPECT_EQ(Std(cache.getFilename(Key("abcd"))), At("a/b/cd"));
    EXPECT_GE(Modified(At("a/b/cd")), before - 1);
    EXPECT_EQ(TempDir::ReadFile(At("a/b/cd")), std::string(50, 'q'));

    // A miss returns nothing and creates nothing.
    EXPECT_TRUE(cache.getFilename(Key("1234")).isEmpty());
    EXPECT_FALSE(Exists(At("1")));
    // Neither is a directory in a blob's place taken for the blob.
    ASSERT_EQ(mkdir(At("a/b/ef").c_str(), 0755), 0);
    EXPECT_TRUE(cache.getFilename(Key("abef")).isEmpty());
    EXPECT_TRUE(Logged(Os::Log::Error).empty());

    // An empty blob is found but its time cannot be refreshed by rewriting it.
    ASSERT_TRUE(cache.addData(Key("0102"), QByteArray()));
    EXPECT_EQ(Std(cache.getFilename(Key("0102"))), At("0/1/02"));
    EXPECT_TRUE(LoggedError("unable to update modification time for " + At("0/1/02") + " zero byte file"));
}

TEST_F(FileCacheTest, CountIsPersistedAndReadBackByANewObject)
{
    {
        FileCache cache(m_root, m_key, 10);
        ASSERT_TRUE(cache.init());
        ASSERT_TRUE(cache.addData(Key("0102"), Blob(2 * MB)));
        ASSERT_TRUE(cache.addData(Key("0304"), Blob(MB + 10)));
        EXPECT_EQ(cache.getCacheSize(), 3u);
    }
    EXPECT_EQ(SizeFile(), std::to_string(3 * MB + 10) + "\n");
    m_log->Clear();

    FileCache again(m_root, m_key, 10);
    ASSERT_TRUE(again.init());
    EXPECT_EQ(again.getCacheSize(), 3u);
    std::vector<std::string> const info = Logged(Os::Log::Information);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0], "3 MB in cache " + Root());
}

TEST_F(FileCacheTest, SizeFileThatIsNotOneNumberStartsAtZero)
{
    struct Case {
        std::string content;
        char const* count;
        bool unreadable; // no size file
    };
    Case const cases[] = {
        {"12345\n", "12345", false},
        {"  777  \n", "777", false},
        {"4000\r\n", "4000", false},
        {"4000\nrubbish\n", "4000", false},
        {"rubbish\n", "0", false},
        {"-5\n", "0", false},
        {"+5\n", "0", false},
        {"18446744073709551616\n", "0", false}, // 2^64
        {std::string("12\0"
                     "34\n",
                     6),
         "0", false},
        {"12\r34\n", "0", false},
        // Longer than a count: its first 63 bytes would read as 12.
        {std::string(61, ' ') + "12345\n", "0", false},
        {"", "0", false},
        {"", "0", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.unreadable ? "(missing)" : c.content);
        TempDir temp;
        std::string const root = temp / "cache";
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        if (!c.unreadable)
            temp.WriteFile("cache/size", c.content);
        m_log->Clear();
        FileCache cache(QString::fromStdString(root), m_key, 10);
        ASSERT_TRUE(cache.init());
        EXPECT_EQ(TempDir::ReadFile(root + "/size"), std::string(c.count) + "\n");
        std::vector<std::string> const info = Logged(Os::Log::Information);
        ASSERT_EQ(info.size(), 1u);
        EXPECT_EQ(info[0], c.unreadable ? "unable to read cache size; assuming 0" : "0 MB in cache " + root);
    }
}

// Nine blobs of 100,000 bytes under a bound of one megabyte, their ages set
// so that the oldest lie in directories the tour from 0/0 reaches last.
class FileCacheTrimTest : public FileCacheTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_cache.init());
        for (unsigned i = 0; i < 9; ++i) {
            ASSERT_TRUE(m_cache.addData(Key(m_keys[i]), Blob(100000)));
            SetModified(At(m_paths[i]), Epoch + i);
        }
        ASSERT_EQ(SizeFile(), "900000\n");
    }

    std::vector<std::string> Remaining() const
    {
        std::vector<std::string> left;
        for (char const* path : m_paths)
            if (Exists(At(path)))
                left.push_back(path);
        return left;
    }

    FileCache m_cache{m_root, m_key, 1};
    // Oldest first.
    char const* m_keys[9] = {"ff01", "f002", "e103", "0004", "1105", "2206", "3307", "4408", "5509"};
    char const* m_paths[9] = {"f/f/01", "f/0/02", "e/1/03", "0/0/04", "1/1/05", "2/2/06", "3/3/07", "4/4/08", "5/5/09"};
};

TEST_F(FileCacheTrimTest, FreesOnlyWhatTheNewBlobNeedsOldestFirst)
{
    // 900,000 + 200,000 exceeds 1,048,576 by 51,424: the oldest file alone covers it.
    ASSERT_TRUE(m_cache.addData(Key("7777"), Blob(200000)));
    EXPECT_EQ(SizeFile(), "1000000\n");
    EXPECT_EQ(Remaining(), (std::vector<std::string>{"f/0/02", "e/1/03", "0/0/04", "1/1/05", "2/2/06", "3/3/07",
                                                     "4/4/08", "5/5/09"}));
    EXPECT_TRUE(Exists(At("7/7/77")));

    // 1,000,000 + 150,000: two more of the oldest go, the fresh blob stays.
    ASSERT_TRUE(m_cache.addData(Key("8888"), Blob(150000)));
    EXPECT_EQ(SizeFile(), "950000\n");
    EXPECT_EQ(Remaining(), (std::vector<std::string>{"0/0/04", "1/1/05", "2/2/06", "3/3/07", "4/4/08", "5/5/09"}));
    EXPECT_TRUE(Exists(At("7/7/77")));
    EXPECT_TRUE(Exists(At("8/8/88")));
}

TEST_F(FileCacheTrimTest, ALookupProtectsABlobFromTheNextTrim)
{
    ASSERT_FALSE(m_cache.getFilename(Key("ff01")).isEmpty());
    ASSERT_TRUE(m_cache.addData(Key("7777"), Blob(200000)));
    EXPECT_TRUE(Exists(At("f/f/01")));
    EXPECT_FALSE(Exists(At("f/0/02")));
    EXPECT_EQ(SizeFile(), "1000000\n");
}

TEST_F(FileCacheTrimTest, ABlobLargerThanTheBoundLeavesTheCacheAlone)
{
    EXPECT_FALSE(m_cache.addData(Key("7777"), Blob(MB + 1)));
    EXPECT_TRUE(LoggedError("unable to add data to cache: won't fit"));
    EXPECT_EQ(Remaining().size(), 9u);
    EXPECT_EQ(SizeFile(), "900000\n");
    EXPECT_FALSE(Exists(At("7/7/77")));
}

TEST_F(FileCacheTest, FilesOfEqualAgeGoInTourOrderFromTheCursor)
{
    FileCache cache(m_root, m_key, 1);
    ASSERT_TRUE(cache.init());
    for (char const* key : {"0505", "0202", "0909"})
        ASSERT_TRUE(cache.addData(Key(key), Blob(300000)));
    for (char const* path : {"0/5/05", "0/2/02", "0/9/09"})
        SetModified(At(path), Epoch);

    // The tour starts at 0/0: 0/2 is the first file it meets.
    ASSERT_TRUE(cache.addData(Key("0101"), Blob(300000)));
    EXPECT_FALSE(Exists(At("0/2/02")));
    SetModified(At("0/1/01"), Epoch);

    // It resumes after 0/2, so 0/5 goes before 0/1.
    ASSERT_TRUE(cache.addData(Key("0f0f"), Blob(300000)));
    EXPECT_FALSE(Exists(At("0/5/05")));
    EXPECT_TRUE(Exists(At("0/1/01")));
    EXPECT_TRUE(Exists(At("0/9/09")));
    EXPECT_EQ(SizeFile(), "900000\n");
}

TEST_F(FileCacheTest, CountAboveWhatIsOnDiskComesDownWithoutDeleting)
{
    ASSERT_EQ(mkdir(Root().c_str(), 0755), 0);
    m_temp.WriteFile("cache/size", "5000000\n");
    ASSERT_EQ(mkdir(At("a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(At("a/b").c_str(), 0755), 0);
    std::string const blob(100000, 'z');
    m_temp.WriteFile("cache/a/b/cd", blob);

    FileCache cache(m_root, m_key, 1);
    ASSERT_TRUE(cache.init());
    EXPECT_EQ(SizeFile(), "100000\n");
    EXPECT_EQ(TempDir::ReadFile(At("a/b/cd")), blob);
}

TEST_F(FileCacheTrimTest, AnUnfinishedWriteIsRemovedWithoutLoweringTheCount)
{
    // What an interrupted write leaves beside a blob: not a blob, never counted.
    m_temp.WriteFile("cache/0/0/04.aBcDeF", std::string(500000, 't'));
    ASSERT_TRUE(m_cache.addData(Key("7777"), Blob(200000)));
    EXPECT_FALSE(Exists(At("0/0/04.aBcDeF")));
    EXPECT_EQ(SizeFile(), "1000000\n");
    EXPECT_FALSE(Exists(At("f/f/01")));
    EXPECT_TRUE(Exists(At("f/0/02")));
}

TEST_F(FileCacheTest, ABlobThatCannotBeRemovedKeepsItsBytesCounted)
{
    FileCache cache(m_root, m_key, 10);
    ASSERT_TRUE(cache.init());
    ASSERT_TRUE(cache.addData(Key("abcd"), Blob(1000)));
    // A non-empty directory in the blob's place cannot be unlinked, even by root.
    ASSERT_EQ(unlink(At("a/b/cd").c_str()), 0);
    ASSERT_EQ(mkdir(At("a/b/cd").c_str(), 0755), 0);
    m_temp.WriteFile("cache/a/b/cd/inside", "x");

    EXPECT_FALSE(cache.addData(Key("abcd"), Blob(500)));
    EXPECT_TRUE(LoggedError("unable to delete " + At("a/b/cd")));
    EXPECT_EQ(SizeFile(), "1000\n");
    EXPECT_EQ(TempDir::ReadFile(At("a/b/cd/inside")), "x");
}

TEST_F(FileCacheTest, ATrimCountsOnlyTheDeletionsThatSucceeded)
{
    FileCache cache(m_root, m_key, 2);
    ASSERT_TRUE(cache.init());
    ASSERT_TRUE(cache.addData(Key("1111"), Blob(1500000)));
    ASSERT_TRUE(cache.addData(Key("2222"), Blob(300000)));
    SetModified(At("1/1/11"), Epoch);
    SetModified(At("2/2/22"), Epoch + 1);
    ASSERT_EQ(chmod(At("1/1").c_str(), 0555), 0);

    // Root may unlink anywhere; a child in a user namespace of its own keeps
    // its ids but loses that power over files of ids it does not map, so the
    // read-only directory holds for it.
    int const status = testsupport::RunInChild([&] {
        if (unshare(CLONE_NEWUSER) != 0)
            return 77;
        FileCache other(m_root, m_key, 2);
        if (!other.init())
            return 1;
        // 1,800,000 + 600,000 - 2,097,152 = 302,848 to free: the oldest cannot
        // go, the next frees 300,000, and nothing is left to delete.
        if (other.addData(Key("3333"), Blob(600000)))
            return 2;
        return 0;
    });
    ASSERT_EQ(chmod(At("1/1").c_str(), 0755), 0);
    if (status == 77)
        GTEST_SKIP() << "no user namespaces here: cannot make a deletion fail for root";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Exists(At("1/1/11")));
    EXPECT_FALSE(Exists(At("2/2/22")));
    EXPECT_FALSE(Exists(At("3/3/33")));
    EXPECT_EQ(SizeFile(), "1500000\n");
    EXPECT_EQ(cache.getCacheSize(), 1u);
}

TEST_F(FileCacheTest, ResizeTrimsToTheNewBoundAtOnce)
{
    FileCache cache(m_root, m_key, 4);
    FileCache other(m_root, m_key, 4);
    ASSERT_TRUE(cache.init());
    ASSERT_TRUE(other.init());
    char const* keys[] = {"0101", "0202", "0303"};
    char const* paths[] = {"0/1/01", "0/2/02", "0/3/03"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(cache.addData(Key(keys[i]), Blob(MB)));
        SetModified(At(paths[i]), Epoch + 2 - i); // the last added is the oldest
    }
    ASSERT_EQ(cache.getCacheSize(), 3u);

    cache.resize(1);
    EXPECT_EQ(cache.getCacheSize(), 1u);
    EXPECT_TRUE(Exists(At("0/1/01")));
    EXPECT_FALSE(Exists(At("0/2/02")));
    EXPECT_FALSE(Exists(At("0/3/03")));

    // The bound is shared: the other object, made for 4 MB, now keeps to 1 MB.
    EXPECT_EQ(other.getCacheSize(), 1u);
    EXPECT_FALSE(other.addData(Key("0404"), Blob(MB + 1)));
    EXPECT_TRUE(Exists(At("0/1/01")));
    EXPECT_TRUE(other.addData(Key("0404"), Blob(MB)));
    EXPECT_FALSE(Exists(At("0/1/01")));
    EXPECT_EQ(SizeFile(), std::to_string(MB) + "\n");
}

TEST_F(FileCacheTest, SignalReportsEachNewMegabyteCount)
{
    ASSERT_EQ(mkdir(Root().c_str(), 0755), 0);
    m_temp.WriteFile("cache/size", std::to_string(2 * MB) + "\n");
    FileCache cache(m_root, m_key, 10);
    std::vector<quint32> sent;
    std::vector<quint32> seenBySlot;
    QObject::connect(&cache, &FileCache::txMegaBytesUsed, [&](quint32 megabytes) { sent.push_back(megabytes); });
    // A slot may call back into the cache: the lock is released before it runs.
    QObject::connect(&cache, &FileCache::txMegaBytesUsed, [&](quint32) { seenBySlot.push_back(cache.getCacheSize()); });

    ASSERT_TRUE(cache.init());
    EXPECT_EQ(sent, std::vector<quint32>{2});
    EXPECT_EQ(cache.getCacheSize(), 2u);
    ASSERT_TRUE(cache.addData(Key("0101"), Blob(100)));
    EXPECT_EQ(sent, std::vector<quint32>{2});
    ASSERT_TRUE(cache.addData(Key("0202"), Blob(MB)));
    EXPECT_EQ(sent, (std::vector<quint32>{2, 3}));
    ASSERT_TRUE(cache.addData(Key("0202"), Blob(10)));
    EXPECT_EQ(sent, (std::vector<quint32>{2, 3, 2}));
    EXPECT_EQ(seenBySlot, sent);
}

TEST_F(FileCacheTest, RefusesBeforeInitAndForKeysShorterThanTwoBytes)
{
    FileCache cache(m_root, m_key, 10);
    EXPECT_TRUE(cache.getFilename(Key("abcd")).isEmpty());
    EXPECT_EQ(cache.getCacheSize(), 0u);
    EXPECT_FALSE(cache.addData(Key("abcd"), Blob(10)));
    cache.resize(5);
    EXPECT_FALSE(cache.addData(Key("ab"), Blob(10)));
    EXPECT_EQ(Logged(Os::Log::Error),
              (std::vector<std::string>{"init() not called", "init() not called",
                                        "unable to add data to cache, file cache has no been initialized",
                                        "init() not called", "unable to add data to cache: CACHE_KEY 1 is too short"}));
    EXPECT_FALSE(Exists(Root()));
    {
        QSharedMemory probe(m_key);
        EXPECT_FALSE(probe.attach());
    }

    ASSERT_TRUE(cache.init());
    m_log->Clear();
    EXPECT_TRUE(cache.getFilename(Key("ab")).isEmpty());
    EXPECT_TRUE(cache.getFilename(QByteArray()).isEmpty());
    EXPECT_FALSE(cache.addData(Key("ab"), Blob(10)));
    EXPECT_FALSE(cache.addData(QByteArray(), Blob(10)));
    EXPECT_EQ(Logged(Os::Log::Error),
              (std::vector<std::string>{"key too small", "key too small",
                                        "unable to add data to cache: CACHE_KEY 1 is too short",
                                        "unable to add data to cache: CACHE_KEY 0 is too short"}));
    EXPECT_EQ(SizeFile(), "0\n");
}

TEST_F(FileCacheTest, InitFailsCleanlyAndCanBeRetried)
{
    // The cache root cannot be made while a plain file stands in its place.
    m_temp.WriteFile("cache", "not a directory");
    FileCache cache(m_root, m_key, 10);
    EXPECT_FALSE(cache.init());
    EXPECT_TRUE(LoggedError("unable to create path cache"));
    {
        QSharedMemory probe(m_key);
        EXPECT_FALSE(probe.attach());
    }
    EXPECT_FALSE(cache.addData(Key("abcd"), Blob(10)));

    ASSERT_EQ(unlink(Root().c_str()), 0);
    ASSERT_TRUE(cache.init());
    EXPECT_TRUE(cache.init());
    EXPECT_TRUE(cache.addData(Key("abcd"), Blob(10)));
}

TEST_F(FileCacheTest, InitRefusesASmallerSegmentUnderItsKey)
{
    QSharedMemory foreign(m_key);
    ASSERT_TRUE(foreign.create(8));
    FileCache cache(m_root, m_key, 10);
    EXPECT_FALSE(cache.init());
    EXPECT_TRUE(LoggedError("unable to attach to shared memory"));
}

TEST_F(FileCacheTest, BoundsAndCountsBeyondFourGigabytes)
{
    {
        // 4096 << 20 is 2^32: a 32-bit product would be a bound of 0.
        FileCache cache(m_root, m_key, 4096);
        ASSERT_TRUE(cache.init());
        EXPECT_TRUE(cache.addData(Key("0101"), Blob(2 * MB)));
        EXPECT_EQ(cache.getCacheSize(), 2u);
        cache.resize(8192);
        EXPECT_TRUE(cache.addData(Key("0202"), Blob(MB)));
        EXPECT_TRUE(Exists(At("0/1/01")));
    }
    // A persisted count of 5 GiB under an 8 GiB bound is kept whole; what is
    // on disk is not touched, since nothing needs trimming.
    m_temp.WriteFile("cache/size", "5368709120\n");
    FileCache cache(m_root, m_key, 8192);
    ASSERT_TRUE(cache.init());
    EXPECT_EQ(cache.getCacheSize(), 5120u);
    EXPECT_EQ(SizeFile(), "5368709120\n");
    EXPECT_TRUE(Exists(At("0/1/01")));
    EXPECT_TRUE(Exists(At("0/2/02")));
}

TEST_F(FileCacheTest, ProcessesOfOneCacheShareItsCount)
{
    FileCache cache(m_root, m_key, 10);
    std::vector<quint32> sent;
    QObject::connect(&cache, &FileCache::txMegaBytesUsed, [&](quint32 megabytes) { sent.push_back(megabytes); });
    ASSERT_TRUE(cache.init());
    ASSERT_TRUE(cache.addData(Key("0101"), Blob(MB)));
    ASSERT_EQ(sent, (std::vector<quint32>{0, 1}));

    int const status = testsupport::RunInChild([&] {
        FileCache other(m_root, m_key, 10);
        if (!other.init() || other.getCacheSize() != 1)
            return 1;
        if (other.getFilename(Key("0101")).isEmpty())
            return 2;
        return other.addData(Key("0202"), Blob(2 * MB)) ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cache.getCacheSize(), 3u);
    EXPECT_EQ(sent, (std::vector<quint32>{0, 1, 3}));
    EXPECT_EQ(Std(cache.getFilename(Key("0202"))), At("0/2/02"));
    EXPECT_EQ(SizeFile(), std::to_string(3 * MB) + "\n");
}

TEST_F(FileCacheTest, OpeningTouchesTheSegmentOnlyWithTheLockFileHeld)
{
    // Creating or attaching resets or removes the segment's own semaphore,
    // which would break a process inside the cache at that moment. The lock
    // is taken here and shared with the holder child through the inherited
    // open file; the opener opens the file anew and so has to wait for it.
    ASSERT_TRUE(std::filesystem::create_directories(Root()));
    int const lock = open(At("lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    auto const holder = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int result = 0;
        {
            QSharedMemory probe(m_key);
            if (probe.attach())
                result = 1;
        }
        if (Exists(At("size")))
            result = 2;
        flock(lock, LOCK_UN);
        return result;
    };
    auto const opener = [&] {
        FileCache cache(m_root, m_key, 1);
        return cache.init() ? 0 : 3;
    };
    EXPECT_EQ(RunTogether({holder, opener}), (std::vector<int>{0, 0}));
    close(lock);
}

TEST_F(FileCacheTest, TwoProcessesAddingAtOnceKeepTheCountToTheBlobsOnDisk)
{
    // Opened before the forks. First each child adds through its own copy of
    // it, so that the race is in adding and trimming alone; then each child
    // opens a cache of its own at the same moment, which races the opening too.
    FileCache cache(m_root, m_key, 1);
    ASSERT_TRUE(cache.init());
    for (bool const ownCaches : {false, true}) {
        SCOPED_TRACE(ownCaches ? "caches of their own" : "copies of one cache");

        // Each process alone adds ten times the bound, over keys both of them
        // use, so that they trim and replace each other's blobs all the time.
        std::string const sizeFile = At("size");
        auto worker = [&](int process) {
            return [&, process] {
                FileCache own(m_root, m_key, 1);
                if (ownCaches && !own.init())
                    return 4;
                FileCache& used = ownCaches ? own : cache;
                for (int i = 0; i < 200; ++i) {
                    int const k = (i * 13 + process * 7) % 40;
                    char const key[] = {char(k * 37), char(k)};
                    qsizetype const length = 20000 + (i * 7919 + process * 3571) % 60000;
                    if (!used.addData(QByteArray(key, 2), Blob(length, char('a' + process))))
                        return 2;
                    // Replaced whole under the lock, so readable without it.
                    bool number = false;
                    quint64 const persisted =
                        QByteArray::fromStdString(TempDir::ReadFile(sizeFile)).trimmed().toULongLong(&number);
                    if (!number || persisted > quint64(MB))
                        return 3;
                }
                return 0;
            };
        };
        // The bound only ends a hang: on a loaded machine a round took over 20 s.
        EXPECT_EQ(RunTogether({worker(0), worker(1)}, std::chrono::seconds(50)), (std::vector<int>{0, 0}));

        // Only whole blobs are left, each written by one process, and nothing
        // else: no temporary of a write or of the size file.
        // Two-byte keys: "h/h/hh".
        auto const isBlobPath = [](std::string const& name) {
            auto const hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
            return name.size() == 6 && hex(name[0]) && name[1] == '/' && hex(name[2]) && name[3] == '/' &&
                   hex(name[4]) && hex(name[5]);
        };
        quint64 onDisk = 0;
        std::vector<std::string> strays;
        for (auto const& entry : std::filesystem::recursive_directory_iterator(Root())) {
            std::string const name = std::filesystem::relative(entry.path(), Root()).string();
            if (entry.is_directory() || name == "size" || name == "lock")
                continue;
            if (!isBlobPath(name)) {
                strays.push_back(name);
                continue;
            }
            std::string const content = TempDir::ReadFile(entry.path().string());
            onDisk += content.size();
            EXPECT_TRUE(!content.empty() && (content[0] == 'a' || content[0] == 'b') &&
                        content.find_first_not_of(content[0]) == std::string::npos)
                << name;
        }
        EXPECT_TRUE(strays.empty()) << strays.front();
        EXPECT_GT(onDisk, 0u);
        EXPECT_LE(onDisk, quint64(MB));
        EXPECT_EQ(SizeFile(), std::to_string(onDisk) + "\n");
        {
            QSharedMemory index(m_key);
            ASSERT_TRUE(index.attach(QSharedMemory::ReadOnly));
            ASSERT_TRUE(index.lock());
            std::uint64_t fields[2];
            std::memcpy(fields, index.constData(), sizeof fields);
            index.unlock();
            EXPECT_EQ(fields[0], onDisk);
            EXPECT_EQ(fields[1], quint64(MB));
        }
    }
}

} // namespace
