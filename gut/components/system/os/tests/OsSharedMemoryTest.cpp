#include "system/os/ossharedmemory.h"

#include "system/os/osprocess.h"
#include "testsupport/system/ChildProcess.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/SharedMemoryTag.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/UniqueName.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Area {
    std::int32_t inits;
    std::int32_t value;
    std::int32_t attached;
};

int ctorCalls = 0;

void Initialise(void* p, bool attached)
{
    Area* area = static_cast<Area*>(p);
    ++area->inits;
    area->value = 0;
    area->attached = attached;
    ++ctorCalls;
}

// Removes what a test made by hand at a key, whatever it asserted.
struct KeyClearedAtEnd {
    key_t key;
    ~KeyClearedAtEnd()
    {
        if (int const id = shmget(key, 0, 0); id >= 0)
            shmctl(id, IPC_RMID, nullptr);
    }
};

// A segment name of this test alone; its key file, lock and segment are
// removed afterwards.
class OsSharedMemoryTest : public ::testing::Test {
protected:
    OsSharedMemoryTest()
    {
        UseName(testsupport::UniqueName("osproc_test"));
        ctorCalls = 0;
    }
    ~OsSharedMemoryTest() override
    {
        RemoveOwnSegment();
        unlink(m_keyFile.c_str());
        Os::Mutex::Unlink((m_name + "_sharedmemory_mutex").c_str());
    }

    void UseName(std::string const& name)
    {
        m_name = name;
        m_wide = std::wstring(m_name.begin(), m_name.end());
        m_keyFile = "/tmp/gutshm_" + std::to_string(getuid()) + "_" + m_name;
    }

    // A name whose first key no segment holds, so that a test can put one
    // there; its first key, or -1. The key files tried stay until one is
    // found, or the file system would hand the next one the same inode.
    key_t TakeANameWhoseFirstKeyIsFree()
    {
        key_t key = -1;
        std::vector<std::string> tried;
        for (int attempt = 0; attempt < 20 && key == -1; ++attempt) {
            if (attempt > 0) {
                tried.push_back(m_keyFile);
                UseName(testsupport::UniqueName("osproc_test"));
            }
            int const keyFile = ::open(m_keyFile.c_str(), O_RDWR | O_CREAT, 0600);
            if (keyFile < 0)
                break;
            ::close(keyFile);
            key_t const candidate = ftok(m_keyFile.c_str(), 'a');
            if (shmget(candidate, 0, 0) < 0 && errno == ENOENT)
                key = candidate;
        }
        for (std::string const& file : tried)
            unlink(file.c_str());
        return key;
    }

    // This name's segment, of the tag that connecting here found, or -1.
    // Since a key is the key file's inode folded to 16 bits, another test's
    // segment may hold any of its keys, the first one too.
    int SegmentId() const { return testsupport::SharedMemorySegmentId(m_keyFile, m_tag); }

    // What a test left of its own segment; another's stays, held or not.
    void RemoveOwnSegment() const { testsupport::RemoveSharedMemorySegment(m_keyFile, m_tag); }

    Area* Connect(Os::SharedMemory& memory, bool dynamicOwner = true, exception_action action = throw_off)
    {
        auto* const area =
            static_cast<Area*>(memory.ConnectSharedMemory(sizeof(Area), false, dynamicOwner, Initialise, action));
        if (area)
            m_tag = testsupport::SharedMemoryTag(memory);
        return area;
    }

    // Forks a child that runs `first` and, when it succeeded, waits:
    // `meanwhile` runs here while it waits, then `then` runs in it. The
    // child's exit status, as RunInChild gives it; 3 when `first` failed, -2
    // when the child was not heard from within 10 seconds.
    static int WhileAChildWaits(std::function<bool()> const& first, std::function<void()> const& meanwhile,
                                std::function<int()> const& then)
    {
        int ready[2];
        int go[2];
        if (pipe(ready) != 0)
            return -2;
        if (pipe(go) != 0) {
            close(ready[0]);
            close(ready[1]);
            return -2;
        }
        int child = -2;
        std::thread runner([&] {
            child = testsupport::RunInChild([&] {
                char c = first() ? 1 : 0;
                if (write(ready[1], &c, 1) != 1 || c == 0 || read(go[0], &c, 1) != 1)
                    return 3;
                return then();
            });
        });
        pollfd answer{ready[0], POLLIN, 0};
        char c = 0;
        bool const heard = poll(&answer, 1, 10000) == 1 && read(ready[0], &c, 1) == 1;
        if (heard && c == 1)
            meanwhile();
        (void)!write(go[1], &c, 1);
        runner.join();
        for (int fd : {ready[0], ready[1], go[0], go[1]})
            close(fd);
        return heard ? child : -2;
    }

    // The same with a child that connects the name and stays connected (as a
    // process that dies does).
    int WhileAChildIsConnected(std::function<void()> const& meanwhile,
                               std::function<int(Os::SharedMemory&)> const& then)
    {
        Os::SharedMemory* other = nullptr;
        return WhileAChildWaits(
            [&] {
                other = new Os::SharedMemory(m_wide.c_str());
                return Connect(*other) != nullptr;
            },
            meanwhile, [&] { return then(*other); });
    }

    static Os::SharedMemoryStatus const& Header(Area const* area)
    {
        return *(reinterpret_cast<Os::SharedMemoryStatus const*>(area) - 1);
    }

    std::string m_name;
    std::wstring m_wide;
    std::string m_keyFile;
    // The name's key file's tag, once the name was connected here.
    std::uint32_t m_tag = 0;
};

TEST_F(OsSharedMemoryTest, FirstDynamicOwnerInitialisesOnce)
{
    Os::SharedMemory memory(m_wide.c_str());
    Area* area = Connect(memory);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(ctorCalls, 1);
    EXPECT_EQ(area->attached, 0);
    EXPECT_EQ(Connect(memory), nullptr); // connected already: the segment is left alone
    EXPECT_EQ(area->inits, 1);

    int const child = testsupport::RunInChild([&] {
        ctorCalls = 0;
        Os::SharedMemory other(m_wide.c_str());
        Area* seen = Connect(other);
        int const result = seen && ctorCalls == 0 && seen->inits == 1 ? 0 : 1;
        other.DisconnectSharedMemory();
        return result;
    });
    EXPECT_EQ(child, 0);
    EXPECT_EQ(area->inits, 1);

    struct stat key {};
    ASSERT_EQ(lstat(m_keyFile.c_str(), &key), 0);
    EXPECT_EQ(key.st_mode & 0777, 0600u);
    struct shmid_ds state {};
    ASSERT_EQ(shmctl(SegmentId(), IPC_STAT, &state), 0);
    EXPECT_EQ(state.shm_perm.mode & 0777, 0600u);
    EXPECT_EQ(state.shm_segsz, sizeof(Area) + 16);
}

TEST_F(OsSharedMemoryTest, ChangeLeftByADeadHolderIsRepaired)
{
    Os::SharedMemory memory(m_wide.c_str());
    Area* area = Connect(memory);
    ASSERT_NE(area, nullptr);
    int const child = testsupport::RunInChild([&] {
        Os::SharedMemory* other = new Os::SharedMemory(m_wide.c_str());
        Area* seen = Connect(*other);
        other->Lock();
        other->WriteStart();
        seen->value = 99;
        return 0; // dies holding the lock, in the middle of its change
    });
    ASSERT_EQ(child, 0);
    EXPECT_EQ(area->value, 99);

    ctorCalls = 0;
    ASSERT_TRUE(memory.Lock(2000));
    EXPECT_EQ(ctorCalls, 1);
    EXPECT_EQ(area->value, 0);
    EXPECT_EQ(area->attached, 1);
    EXPECT_TRUE(memory.AmLockOwner());
    memory.Unlock();
    EXPECT_FALSE(memory.AmLockOwner());
}

// The header names the holding process from its first lock to its last
// unlock; the holder's own unfinished change never makes its nested lock
// repair the block; a forked child names itself, not its parent.
TEST_F(OsSharedMemoryTest, TheHeaderNamesTheHolderUntilItsOutermostUnlock)
{
    Os::SharedMemory memory(m_wide.c_str());
    Area* area = Connect(memory);
    ASSERT_NE(area, nullptr);
    Os::SharedMemoryStatus const* const header = &Header(area);
    auto const self = static_cast<std::int32_t>(getpid());
    EXPECT_EQ(header->owningProcessId, 0);

    ctorCalls = 0;
    memory.Lock();
    EXPECT_EQ(header->owningProcessId, self);
    memory.WriteStart();
    area->value = 7;
    ASSERT_TRUE(memory.Lock(0));
    EXPECT_EQ(header->writesInProgress, 1);
    memory.Unlock();
    EXPECT_EQ(header->owningProcessId, self);
    EXPECT_TRUE(memory.AmLockOwner());
    memory.WriteEnd();
    memory.Unlock();
    EXPECT_EQ(header->owningProcessId, 0);
    EXPECT_FALSE(memory.AmLockOwner());
    EXPECT_EQ(ctorCalls, 0);
    EXPECT_EQ(area->value, 7);

    int const child = testsupport::RunInChild([&] {
        memory.Lock();
        bool const named = header->owningProcessId == static_cast<std::int32_t>(getpid());
        memory.Unlock();
        return named && header->owningProcessId == 0 ? 0 : 1;
    });
    EXPECT_EQ(child, 0);
}

TEST_F(OsSharedMemoryTest, UnfinishedChangeThrowsWhenAsked)
{
    Os::SharedMemory memory(m_wide.c_str());
    Area* area = Connect(memory, true, throw_on);
    ASSERT_NE(area, nullptr);
    int const child = testsupport::RunInChild([&] {
        Os::SharedMemory other(m_wide.c_str());
        Connect(other);
        other.Lock();
        other.WriteStart();
        other.Unlock(); // released without WriteEnd
        other.DisconnectSharedMemory();
        return 0;
    });
    ASSERT_EQ(child, 0);
    try {
        memory.Lock();
        FAIL() << "no exception";
    } catch (Os::shmem_abandoned const& e) {
        EXPECT_EQ(e.GetSharedMemory(), &memory);
    }
    EXPECT_FALSE(memory.AmLockOwner());
    // The caller decides: here it initialises the block again itself.
    memory.Init(true, true);
    EXPECT_EQ(area->inits, 2);
    ASSERT_TRUE(memory.TryLock());
    memory.Unlock();
}

TEST_F(OsSharedMemoryTest, TryLockFailsWhileAnotherProcessHolds)
{
    Os::SharedMemory memory(m_wide.c_str());
    ASSERT_NE(Connect(memory), nullptr);
    // The child stays connected: disconnecting would wait for this lock.
    int const child = WhileAChildIsConnected(
        [&] {
            memory.Lock();
            memory.WriteStart();
            memory.WriteEnd();
        },
        [](Os::SharedMemory& other) {
            auto const start = std::chrono::steady_clock::now();
            bool const taken = other.TryLock();
            bool const quick = std::chrono::steady_clock::now() - start < std::chrono::milliseconds(200);
            bool const timed = other.Lock(100);
            return !taken && quick && !timed ? 0 : 1;
        });
    if (memory.AmLockOwner())
        memory.Unlock();
    EXPECT_EQ(child, 0);
}

TEST_F(OsSharedMemoryTest, LastDisconnectRemovesTheSegment)
{
    {
        Os::SharedMemory memory(m_wide.c_str());
        Area* area = Connect(memory);
        ASSERT_NE(area, nullptr);
        area->value = 5;
        int const child = testsupport::RunInChild([&] {
            Os::SharedMemory other(m_wide.c_str());
            Area* seen = Connect(other);
            int const result = seen && seen->value == 5 ? 0 : 1;
            other.DisconnectSharedMemory();
            return result;
        });
        EXPECT_EQ(child, 0);
        EXPECT_GE(SegmentId(), 0); // still attached here
    }
    EXPECT_LT(SegmentId(), 0);

    Os::SharedMemory again(m_wide.c_str());
    Area* fresh = Connect(again);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->inits, 1);
    EXPECT_EQ(fresh->value, 0);
}

// A segment that no process holds under the key, too small or of any size,
// whose maker and last user are gone (left by processes that died, maybe of
// another name whose key file had the same inode): it gives way to a fresh
// one at the key. One still held stays.
TEST_F(OsSharedMemoryTest, ASegmentLeftByProcessesGoneGivesWay)
{
    // Another test's live segment may hold a name's first key.
    key_t const key = TakeANameWhoseFirstKeyIsFree();
    ASSERT_NE(key, -1);
    for (std::size_t const size : {std::size_t{4}, std::size_t{4096}}) {
        for (bool const attached : {false, true}) {
            std::string const what = std::to_string(size) + (attached ? " bytes, attached" : " bytes");
            KeyClearedAtEnd const left{key};
            // The child's exit detaches it from what it attached.
            int const maker = testsupport::RunInChild([&] {
                int const made = shmget(key, size, IPC_CREAT | IPC_EXCL | 0600);
                void* const view = made < 0 || !attached ? nullptr : shmat(made, nullptr, 0);
                if (view != nullptr && view != reinterpret_cast<void*>(-1))
                    std::memset(view, 0x5A, size);
                return made >= 0 && view != reinterpret_cast<void*>(-1) ? 0 : 1;
            });
            ASSERT_EQ(maker, 0) << what;
            int const orphan = shmget(key, 0, 0);
            ASSERT_GE(orphan, 0) << what;

            Os::SharedMemory memory(m_wide.c_str());
            Area* area = Connect(memory);
            ASSERT_NE(area, nullptr) << what;
            EXPECT_EQ(area->inits, 1) << what;
            struct shmid_ds state {};
            EXPECT_NE(shmctl(orphan, IPC_STAT, &state), 0) << what;
            EXPECT_EQ(SegmentId(), shmget(key, 0, 0)) << what << ": made afresh at the key";
            memory.DisconnectSharedMemory();
            EXPECT_LT(SegmentId(), 0) << what;
        }
    }

    // A segment that a live process holds at the key is another name's (too
    // small for a header, or with another key file's tag): the name passes
    // over it to the next key, where each of its processes finds its own,
    // also once the other's is gone.
    for (std::size_t const size : {std::size_t{4}, std::size_t{4096}}) {
        int const held = shmget(key, size, IPC_CREAT | IPC_EXCL | 0600);
        ASSERT_GE(held, 0) << size;
        auto* const view = static_cast<unsigned char*>(shmat(held, nullptr, 0));
        ASSERT_NE(view, reinterpret_cast<void*>(-1));
        std::memset(view, 0x5A, size);
        Os::SharedMemory memory(m_wide.c_str());
        Area* area = Connect(memory);
        ASSERT_NE(area, nullptr) << size;
        EXPECT_EQ(area->inits, 1) << size;
        area->value = 42;
        EXPECT_EQ(view[size - 1], 0x5A) << size << ": the other name's segment is left as it was";
        shmdt(view);
        shmctl(held, IPC_RMID, nullptr);
        int const child = testsupport::RunInChild([&] {
            Os::SharedMemory other(m_wide.c_str());
            Area const* seen = Connect(other);
            int const result = seen && seen->value == 42 ? 0 : 1;
            other.DisconnectSharedMemory();
            return result;
        });
        EXPECT_EQ(child, 0) << size << ": the name's other process finds the same segment";
        memory.DisconnectSharedMemory();
    }
}

// A process makes its segment before it attaches it, holding only its own
// name's lock: one that no process holds yet, whose maker or last user still
// runs, may be another name's in the making, and a name whose keys meet its
// key passes it over to its next key rather than removing it.
TEST_F(OsSharedMemoryTest, ASegmentWhoseMakerOrLastUserRunsIsPassedOver)
{
    key_t const first = TakeANameWhoseFirstKeyIsFree();
    ASSERT_NE(first, -1);
    auto const make = [&] { return shmget(first, 4096, IPC_CREAT | IPC_EXCL | 0600) >= 0; };
    auto const attachAndDetach = [&] {
        void* const view = shmat(shmget(first, 0, 0), nullptr, 0);
        return view != reinterpret_cast<void*>(-1) && shmdt(view) == 0;
    };
    auto const connectPastIt = [&](char const* what) {
        int const held = shmget(first, 0, 0);
        ASSERT_GE(held, 0) << what;
        Os::SharedMemory memory(m_wide.c_str());
        Area* const area = Connect(memory);
        ASSERT_NE(area, nullptr) << what;
        EXPECT_EQ(area->inits, 1) << what;
        struct shmid_ds state {};
        EXPECT_EQ(shmget(first, 0, 0), held) << what << ": the held segment stays";
        EXPECT_EQ(shmctl(held, IPC_STAT, &state), 0) << what;
        EXPECT_EQ(state.shm_perm.mode & SHM_DEST, 0) << what;
        EXPECT_EQ(SegmentId(), shmget(Os::SharedMemory::ProbeKey(first, 1), 0, 0)) << what << ": at the next key";
        memory.DisconnectSharedMemory();
        EXPECT_LT(SegmentId(), 0) << what;
        EXPECT_EQ(shmget(first, 0, 0), held) << what;
    };
    {
        KeyClearedAtEnd const held{first};
        ASSERT_TRUE(make());
        connectPastIt("made here, not attached yet");
    }
    {
        KeyClearedAtEnd const held{first};
        EXPECT_EQ(WhileAChildWaits(
                      make, [&] { connectPastIt("made by a running child, not attached yet"); }, [] { return 0; }),
                  0);
    }
    {
        KeyClearedAtEnd const held{first};
        ASSERT_EQ(testsupport::RunInChild([&] { return make() ? 0 : 1; }), 0);
        EXPECT_EQ(WhileAChildWaits(
                      attachAndDetach, [&] { connectPastIt("made by a child gone, last used by a running one"); },
                      [] { return 0; }),
                  0);
    }
}

// Another name's live segment at this name's first key sends this name's to a
// later key: the fixture finds it there by its tag, and its clean-up removes
// it, while a process still holds it, and leaves the other name's alone.
TEST_F(OsSharedMemoryTest, TheFixtureFindsAndRemovesItsOwnSegmentPastAnotherNamesAtTheFirstKey)
{
    key_t const first = TakeANameWhoseFirstKeyIsFree();
    ASSERT_NE(first, -1);
    // Made by hand, held while the test runs, removed at its end.
    struct Foreign {
        int id;
        void* view;
        ~Foreign()
        {
            if (view != reinterpret_cast<void*>(-1))
                shmdt(view);
            if (id >= 0)
                shmctl(id, IPC_RMID, nullptr);
        }
    };
    int const foreign = shmget(first, 4096, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(foreign, 0);
    Foreign const made{foreign, shmat(foreign, nullptr, 0)};
    ASSERT_NE(made.view, reinterpret_cast<void*>(-1));
    auto* const foreignHeader = static_cast<Os::SharedMemoryStatus*>(made.view);
    *foreignHeader = {0, Os::SHM_INITIALISED, 0, 0x5A5A5A5B};
    auto const foreignIntact = [&] {
        struct shmid_ds state {};
        return shmctl(foreign, IPC_STAT, &state) == 0 && (state.shm_perm.mode & SHM_DEST) == 0 &&
               shmget(first, 0, 0) == foreign && foreignHeader->keyFile == 0x5A5A5A5B;
    };

    {
        Os::SharedMemory memory(m_wide.c_str());
        ASSERT_NE(Connect(memory), nullptr);
        ASSERT_NE(m_tag, foreignHeader->keyFile);
        EXPECT_EQ(SegmentId(), shmget(Os::SharedMemory::ProbeKey(first, 1), 0, 0));
        EXPECT_GE(SegmentId(), 0);
        EXPECT_NE(SegmentId(), foreign);
    }
    EXPECT_LT(SegmentId(), 0) << "removed by its last disconnect";
    EXPECT_TRUE(foreignIntact());

    int held = -1;
    struct shmid_ds state {};
    int const child = WhileAChildIsConnected(
        [&] {
            held = SegmentId();
            EXPECT_GE(held, 0);
            EXPECT_NE(held, foreign);
            RemoveOwnSegment();
            EXPECT_LT(SegmentId(), 0);
            EXPECT_EQ(shmctl(held, IPC_STAT, &state), 0);
            EXPECT_NE(state.shm_perm.mode & SHM_DEST, 0) << "gone once its holder is";
            EXPECT_TRUE(foreignIntact());
        },
        [](Os::SharedMemory&) { return 0; });
    EXPECT_EQ(child, 0);
    EXPECT_NE(shmctl(held, IPC_STAT, &state), 0);
    EXPECT_TRUE(foreignIntact());
}

TEST_F(OsSharedMemoryTest, WithoutDynamicOwnerAWaiterWaitsForAnInitialiser)
{
    // A process without a function creates the segment and waits until one
    // with a function connects.
    int child = -2;
    std::thread waiter([&] {
        child = testsupport::RunInChild([&] {
            Os::SharedMemory other(m_wide.c_str());
            Area* seen = static_cast<Area*>(other.ConnectSharedMemory(sizeof(Area), false, false, nullptr, throw_off));
            int const result = seen && seen->inits == 1 && seen->attached == 1 ? 0 : 1;
            other.DisconnectSharedMemory();
            return result;
        });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Os::SharedMemory initialiser(m_wide.c_str());
    ASSERT_NE(Connect(initialiser, false), nullptr);
    waiter.join();
    EXPECT_EQ(child, 0);
    EXPECT_EQ(ctorCalls, 1);
}

// A key file removed while its segment lives (a sandbox's clean-up beside a
// holder) frees its inode, which the file system may give the next file it
// makes: another name's key file then has the same inode and first key, and
// must still get a segment of its own.
TEST_F(OsSharedMemoryTest, ANameWhoseKeyFileTookAGoneFilesInodeGetsASegmentOfItsOwn)
{
    Os::SharedMemory first(m_wide.c_str());
    Area* const held = Connect(first);
    ASSERT_NE(held, nullptr);
    held->value = 42;
    struct stat gone {};
    ASSERT_EQ(::stat(m_keyFile.c_str(), &gone), 0);
    ASSERT_EQ(unlink(m_keyFile.c_str()), 0);

    std::string name;
    std::string keyFile;
    std::vector<std::string> tried;
    for (int attempt = 0; attempt < 50 && name.empty(); ++attempt) {
        std::string const candidate = testsupport::UniqueName("osproc_test");
        std::string const path = "/tmp/gutshm_" + std::to_string(getuid()) + "_" + candidate;
        int const fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        struct stat made {};
        ASSERT_EQ(::fstat(fd, &made), 0);
        ::close(fd);
        // The files tried stay until one is found, so that each takes another inode.
        if (made.st_ino == gone.st_ino && made.st_dev == gone.st_dev) {
            name = candidate;
            keyFile = path;
        } else {
            tried.push_back(path);
        }
    }
    for (std::string const& file : tried)
        unlink(file.c_str());
    if (name.empty())
        GTEST_SKIP() << "the file system gave no new file the removed one's inode";

    {
        std::wstring const wide(name.begin(), name.end());
        Os::SharedMemory second(wide.c_str());
        Area* const own = Connect(second);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->value, 0);
        own->value = 7;
        EXPECT_EQ(held->value, 42);
    }
    unlink(keyFile.c_str());
    Os::Mutex::Unlink((name + "_sharedmemory_mutex").c_str());
}

TEST_F(OsSharedMemoryTest, KeyFileIsNeverFollowedThroughALink)
{
    testsupport::TempDir dir;
    std::string const target = dir.WriteFile("target", "");
    ASSERT_EQ(symlink(target.c_str(), m_keyFile.c_str()), 0);
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            Os::SharedMemory memory(m_wide.c_str());
            Connect(memory);
        },
        "Couldn't create file for /tmp/gutshm_");
}

TEST_F(OsSharedMemoryTest, DynamicOwnerWithoutFunctionIsFatal)
{
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            Os::SharedMemory memory(m_wide.c_str());
            memory.ConnectSharedMemory(16, false, true, nullptr, throw_off);
        },
        "Trap: 'dynamicOwner && !ctorFunc' is TRUE");
}

} // namespace

namespace {

bool Exists(std::string const& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// A process whose prefix is its own removes what its names leave once it is
// done: the key files and lock objects of that prefix, and no other's.
TEST(OsSharedMemoryNamesTest, RemoveNamesTakesThePrefixsKeyFilesAndLocksAlone)
{
    std::string const prefix = testsupport::UniqueName("osproc_prefix") + ".";
    // Starts as the prefix does, but is not under it.
    std::string const other = prefix.substr(0, prefix.size() - 1) + "x.";
    qor::string<char> const previous = Os::SharedMemory::GetNamePrefix();
    auto const use = [](std::string const& under, wchar_t const* name) {
        Os::SharedMemory::SetNamePrefix(under.c_str());
        Os::SharedMemory memory(name);
        EXPECT_NE(memory.ConnectSharedMemory(sizeof(Area), false, true, Initialise, throw_off), nullptr);
        memory.DisconnectSharedMemory();
    };
    use(prefix, L"one");
    use(prefix, L"two");
    use(other, L"one");
    Os::SharedMemory::SetNamePrefix(previous);
    std::string const keyFiles = "/tmp/gutshm_" + std::to_string(getuid()) + "_";
    auto const left = [&](std::string const& under) {
        std::vector<std::string> found;
        for (char const* name : {"one", "two"})
            for (std::string const& path :
                 {keyFiles + under + name, "/dev/shm/gut_mutex_" + under + name + "_sharedmemory_mutex"})
                if (Exists(path))
                    found.push_back(path);
        return found;
    };
    ASSERT_EQ(left(prefix).size(), 4u) << "what the names leave after their segments";
    ASSERT_EQ(left(other).size(), 2u);

    Os::SharedMemory::RemoveNames("");
    EXPECT_EQ(left(prefix).size(), 4u) << "an empty prefix removes nothing";
    Os::SharedMemory::RemoveNames(prefix.c_str());
    EXPECT_EQ(left(prefix), std::vector<std::string>{});
    EXPECT_EQ(left(other).size(), 2u) << "another prefix's names stay";
    Os::SharedMemory::RemoveNames(other.c_str());
    EXPECT_EQ(left(other), std::vector<std::string>{});
}

} // namespace
