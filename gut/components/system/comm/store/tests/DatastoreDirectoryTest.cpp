#include "system/comm/store/comm_datastore_directory.h"

#include "system/comm/database/comm_array.h"
#include "system/comm/store/comm_datastore_message.h"
#include "system/comm/store/comm_object_file.h"
#include "system/comm/store/tests/DatastoreTestSupport.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace storetest {
namespace {

using Comm::DatastoreDirectory;
using Comm::DatastoreMessage;
using Comm::ObjectMap;
using commtest::Narrow;
using commtest::Stamped;

class Directory : public DatastoreDirectory {
public:
    using DatastoreDirectory::DatastoreDirectory;
    using DatastoreDirectory::FreshVersion;
    using DatastoreDirectory::ListDirectory;
    using DatastoreDirectory::ReadDirectory;
    using DatastoreDirectory::ReadSync;
    using DatastoreDirectory::ReadVersion;

    // Counts the starts; `afterCopy` runs once, as the next one's copy ends.
    bool Initialize(Task::Progress& progress) override
    {
        ++starts;
        bool const started = DatastoreDirectory::Initialize(progress);
        if (std::function<void()> const step = std::exchange(afterCopy, {}))
            step();
        return started;
    }
    int starts = 0;
    std::function<void()> afterCopy;
};
using DirectoryRef = qor::counted_ref<Directory>;

class DatastoreDirectoryTest : public DatastoreFixture {
protected:
    DatastoreDirectoryTest() : DatastoreFixture(Comm::DatastoreDirectoryLogContext(), "Comm.Datastore.Directory") {}

    DirectoryRef Make() { return DirectoryRef(new Directory(m_schema, *m_server, *m_mapper)); }
    // The one reply to an Update of the changes.
    static Bytes Update(Directory& store, ObjectMap const& changes)
    {
        testsupport::MessageStream stream(Written([&](qor::ostream& s) { s << changes; }));
        EXPECT_TRUE(store.ProcessUpdate(stream, Gut::Guid()));
        EXPECT_EQ(stream.committed.size(), 1u);
        return stream.committed.empty() ? Bytes() : stream.committed[0];
    }
    DirectoryRef Started()
    {
        DirectoryRef store = Make();
        EXPECT_TRUE(store->Initialize(m_progress));
        return store;
    }
    std::string Cues(std::string const& name = "") const { return ShowPath(name.empty() ? "Cues" : "Cues/" + name); }
    Bytes Version() const { return FileBytes(Cues("version.z3")); }
    bool Exists(std::string const& name) const { return std::filesystem::exists(Cues(name)); }
    int StoredLevel(std::string const& name) const
    {
        bool badSkip = false;
        return LevelOf(
            Comm::ObjectFile::ReadObject(Wide(Cues(name)).c_str(), nullptr, false, 0xFFFFFFFF, throw_off, badSkip));
    }
    // The version file of a datastore that held its files before.
    void StoreVersion(std::uint32_t version)
    {
        Bytes const bytes{std::uint8_t(version >> 24), std::uint8_t(version >> 16), std::uint8_t(version >> 8),
                          std::uint8_t(version)};
        m_dir.WriteFile("show/Cues/version.z3", std::string(bytes.begin(), bytes.end()));
    }
    void Store(std::string const& name, int level)
    {
        ASSERT_TRUE(Comm::ObjectFile::WriteObject(Ref(Stamped(level, 50, 1)), Wide(Cues(name)).c_str(), nullptr, false,
                                                  Comm::ObjectFile::CurrentFileVersion, throw_off, true));
    }

    testsupport::RecordingProgress m_progress;
};

TEST_F(DatastoreDirectoryTest, FileNamesCarryTheirSizesPrefixAndNamesParseAsDigitsOnly)
{
    DirectoryRef const store = Make();
    std::map<Comm::archive_id, std::string> const names{
        {0, "0000.z3"},
        {9, "0009.z3"},
        {10, "0010.z3"},
        {99, "0099.z3"},
        {100, "00100.z3"},
        {101, "0101.z3"},
        {999, "0999.z3"},
        {1000, "01000.z3"},
        {1001, "1001.z3"},
        {65536, "65536.z3"},
        {0xFFFFFFFE, "4294967294.z3"},
    };
    for (auto const& [id, name] : names) {
        EXPECT_EQ(std::wstring(store->GetFilePath(id).c_str()), Wide(Cues(name))) << id;
        EXPECT_EQ(DatastoreDirectory::ParseArchiveId(Wide(name).c_str()), id) << name;
    }
    EXPECT_TRUE(store->GetFilePath(0xFFFFFFFF).empty());

    std::map<std::string, Comm::archive_id> const parsed{
        {"12.z3", 12},
        {"0012.z3", 12},
        {"12.xml", 12},
        {"12.", 12},
        {"0012", 0xFFFFFFFF},
        {"12a.z3", 0xFFFFFFFF},
        {"version.z3", 0xFFFFFFFF},
        {".journal.z3", 0xFFFFFFFF},
        {"+12.z3", 0xFFFFFFFF},
        {"-1.z3", 0xFFFFFFFF},
        {" 12.z3", 0xFFFFFFFF},
        {"", 0xFFFFFFFF},
        {".z3", 0xFFFFFFFF},
        {"4294967295.z3", 0xFFFFFFFF},
        {"99999999999.z3", 0xFFFFFFFF},
    };
    for (auto const& [name, id] : parsed)
        EXPECT_EQ(DatastoreDirectory::ParseArchiveId(Wide(name).c_str()), id) << name;
}

TEST_F(DatastoreDirectoryTest, TheListingIsInArchiveIdOrderWithTheCanonicalNameFirst)
{
    for (char const* name : {"12.z3", "70000.z3", "12.xml", "0012.z3", "65536.z3", "0014", "version.z3"})
        Store(name, 1);
    ASSERT_EQ(::mkdir(Cues("0013.z3").c_str(), 0755), 0);
    DirectoryRef const store = Make();
    bool listed = false;
    auto const files = store->ListDirectory(listed);
    ASSERT_TRUE(listed);
    std::map<Comm::archive_id, std::vector<std::wstring>> seen;
    for (auto const& [id, names] : files)
        for (qor::gstring const& name : names)
            seen[id].push_back(name.c_str());
    EXPECT_EQ(seen, (std::map<Comm::archive_id, std::vector<std::wstring>>{
                        {12, {L"0012.z3", L"12.xml", L"12.z3"}}, {65536, {L"65536.z3"}}, {70000, {L"70000.z3"}}}));

    // Dynamic archive ids get object ids in archive id order, whatever the
    // file system lists first; an array not cached on sync reads no file.
    ObjectMap objects;
    ASSERT_TRUE(store->ReadDirectory(objects));
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(m_mapper->GetObjectId(65536), 100u);
    EXPECT_EQ(m_mapper->GetObjectId(70000), 101u);
    for (auto const& [id, ref] : objects)
        EXPECT_TRUE(ref.IsNotLoaded()) << id;
}

TEST_F(DatastoreDirectoryTest, TheVersionFileIsFourBytesWithADefaultForEachRoleAndIsNotTrustedOtherwise)
{
    // 0 marks a count not trusted on a backup, which copies the active
    // server's objects again; an active server counts on from a fresh one.
    std::uint32_t const fresh = 0;
    struct Case {
        char const* name;
        bool active;
        std::optional<Bytes> file;
        bool objects;
        std::uint32_t version;
        // The Error line after the file's path, none when empty.
        char const* error;
        bool aside;
    };
    Case const cases[] = {
        {"first start of the active server", true, std::nullopt, false, 1, "", false},
        {"first start of a backup", false, std::nullopt, false, 0, "", false},
        {"a stored version", false, Bytes{0, 0, 1, 2}, true, 258, "", false},
        {"a file cut short", true, Bytes{0, 0, 1}, true, fresh, "Damaged version file", true},
        {"an empty file on a backup", false, Bytes{}, false, 0, "Damaged version file", true},
        {"a longer file on a backup", false, Bytes{0, 0, 0, 7, 0}, true, 0, "Damaged version file", true},
        {"a missing file beside objects", true, std::nullopt, true, fresh, "Version file", false},
        {"a missing file beside objects on a backup", false, std::nullopt, true, 0, "Version file", false},
        {"a count of 0 beside objects", true, Bytes{0, 0, 0, 0}, true, fresh, "Damaged version file", true},
        {"a count of 0 beside objects on a backup", false, Bytes{0, 0, 0, 0}, true, 0, "", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Cues());
        std::filesystem::create_directories(Cues());
        if (c.file)
            m_dir.WriteFile("show/Cues/version.z3", std::string(c.file->begin(), c.file->end()));
        if (c.objects)
            Store("0012.z3", 12);
        if (c.active && !m_application)
            m_application.emplace(L"server");
        if (!c.active)
            m_application.reset();
        m_log->Clear();
        std::uint32_t const before = Directory::FreshVersion();
        std::uint32_t const version = Make()->ReadVersion();
        if (c.version == fresh && c.active) {
            EXPECT_GE(version, before);
            EXPECT_LE(version, Directory::FreshVersion());
        } else {
            EXPECT_EQ(version, c.version);
        }
        Bytes const stored{std::uint8_t(version >> 24), std::uint8_t(version >> 16), std::uint8_t(version >> 8),
                           std::uint8_t(version)};
        EXPECT_EQ(Version(), stored);
        std::size_t errors = 0;
        std::string const named = std::string(c.error) + " " + Cues("version.z3") + " of Cues datastore";
        for (testsupport::LogRecord const& record : m_log->Records())
            errors += record.severity == Os::Log::Error && record.text.rfind(named, 0) == 0;
        EXPECT_EQ(errors, *c.error ? 1u : 0u);
        if (c.aside) {
            EXPECT_EQ(FileBytes(Cues(".version.z3.damaged")), *c.file);
        }
    }
}

TEST_F(DatastoreDirectoryTest, ACommitWritesTheChangedFilesAndThenTheVersion)
{
    DirectoryRef const store = Started();
    EXPECT_EQ(store->GetVersion(), 1u);
    EXPECT_TRUE(store->Commit());
    EXPECT_EQ(store->GetVersion(), 1u);

    store->SaveObjects({{1, Ref(Stamped(11, 40, 1))}, {2, Ref(Stamped(2, 41, 1))}});
    store->SaveObjects({{1, Ref(Stamped(12, 40, 2))}});
    EXPECT_TRUE(store->Commit());
    EXPECT_EQ(StoredLevel("0001.z3"), 12);
    EXPECT_EQ(StoredLevel("0002.z3"), 2);
    EXPECT_EQ(Version(), (Bytes{0, 0, 0, 2}));
    EXPECT_EQ(store->GetObjectCount(), 2u);

    // A removal whose file is gone already is done.
    store->SaveObjects({{2, commtest::Marker(true)}, {3, commtest::Marker(true)}});
    EXPECT_TRUE(store->Commit());
    EXPECT_FALSE(Exists("0002.z3"));
    EXPECT_EQ(Version(), (Bytes{0, 0, 0, 3}));
    EXPECT_EQ(store->GetObjectCount(), 1u);
    EXPECT_FALSE(Exists(".journal.z3"));
    EXPECT_EQ(Count(Os::Log::Critical, "Object file delete failure for Cues datastore"), 0u);

    // A later start finds what was committed.
    DirectoryRef const again = Started();
    ObjectMap objects;
    ASSERT_TRUE(again->InitObjects(objects));
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_TRUE(objects.at(1).IsNotLoaded());
    EXPECT_EQ(again->GetVersion(), 3u);
}

// Objects of an array not cached on sync stay in memory only until their
// files hold them: the store and the array then know their ids alone, and
// a read brings them back from the files. An entry that meanwhile holds
// another object, and any array cached on sync, keeps what it holds.
TEST_F(DatastoreDirectoryTest, ACommitOfAnArrayNotCachedOnSyncLetsGoOfItsObjectsOnceWritten)
{
    OpenArrays();
    Comm::ArrayRef const array = m_server->GetArray(CuesId);
    DirectoryRef const store = Started();
    Ref const first(Stamped(1, 40, 1));
    Ref const second(Stamped(2, 41, 1));
    Ref const newer(Stamped(3, 41, 2));
    array->MergeObjects({{1, first}, {2, newer}});
    store->SaveObjects({{1, first}, {2, second}});
    ASSERT_TRUE(store->Commit());

    ObjectMap cache;
    array->GetCache(cache);
    EXPECT_TRUE(cache.at(1).IsNotLoaded());
    EXPECT_EQ(cache.at(2).get(), newer.get());
    ObjectMap held;
    ASSERT_TRUE(store->InitObjects(held));
    EXPECT_TRUE(held.at(1).IsNotLoaded());
    EXPECT_TRUE(held.at(2).IsNotLoaded());
    EXPECT_EQ(first->GetRefCount(), 1u);
    ObjectMap read{{1, Ref()}};
    ASSERT_TRUE(store->LoadObjects(read));
    EXPECT_EQ(LevelOf(read.at(1)), 1);
    EXPECT_NE(read.at(1).get(), first.get());

    m_schema->SetCacheOnSync(true);
    Ref const kept(Stamped(4, 42, 1));
    array->MergeObjects({{3, kept}});
    store->SaveObjects({{3, kept}});
    ASSERT_TRUE(store->Commit());
    cache.clear();
    array->GetCache(cache);
    EXPECT_EQ(cache.at(3).get(), kept.get());
    held.clear();
    ASSERT_TRUE(store->InitObjects(held));
    EXPECT_EQ(held.at(3).get(), kept.get());
}

TEST_F(DatastoreDirectoryTest, ACommitCutShortIsFinishedAtTheNextStartAtTheVersionItNamed)
{
    DirectoryRef const store = Started();
    // A directory where the file of object 5 goes makes its write fail.
    std::filesystem::create_directories(Cues("0005.z3/inside"));
    store->SaveObjects({{4, Ref(Stamped(4, 40, 1))}, {5, Ref(Stamped(5, 41, 1))}});
    EXPECT_FALSE(store->Commit());
    EXPECT_TRUE(store->HasPending());
    EXPECT_TRUE(Exists(".journal.z3"));
    EXPECT_EQ(Version(), (Bytes{0, 0, 0, 1}));
    EXPECT_EQ(StoredLevel("0004.z3"), 4);

    // The retry makes the same version: it moves once, when the commit is on disk.
    EXPECT_FALSE(store->Commit());
    EXPECT_EQ(store->GetVersion(), 1u);

    std::filesystem::remove_all(Cues("0005.z3"));
    DirectoryRef const next = Started();
    EXPECT_EQ(StoredLevel("0005.z3"), 5);
    EXPECT_FALSE(Exists(".journal.z3"));
    EXPECT_EQ(Version(), (Bytes{0, 0, 0, 2}));
    EXPECT_EQ(next->GetVersion(), 2u);
    EXPECT_EQ(next->GetObjectCount(), 2u);

    // A journal that comes back after its commit was counted (a removal that
    // a power cut undid) sets the version it names again, and never adds.
    next->SaveObjects({{6, Ref(Stamped(6, 42, 1))}});
    ASSERT_TRUE(next->Commit());
    EXPECT_EQ(next->GetVersion(), 3u);
    std::filesystem::create_directories(Cues("0007.z3/inside"));
    next->SaveObjects({{7, Ref(Stamped(7, 43, 1))}});
    EXPECT_FALSE(next->Commit());
    std::string const journal = m_dir.ReadFile(Cues(".journal.z3"));
    std::filesystem::remove_all(Cues("0007.z3"));
    ASSERT_TRUE(next->Commit());
    EXPECT_EQ(next->GetVersion(), 4u);
    m_dir.WriteFile("show/Cues/.journal.z3", journal);
    DirectoryRef const again = Started();
    EXPECT_EQ(again->GetVersion(), 4u);
    EXPECT_FALSE(Exists(".journal.z3"));

    // One older than the version file is passed over: it would put back an
    // older object and lower the count.
    again->SaveObjects({{7, Ref(Stamped(70, 43, 2))}});
    ASSERT_TRUE(again->Commit());
    m_dir.WriteFile("show/Cues/.journal.z3", journal);
    DirectoryRef const later = Started();
    EXPECT_EQ(later->GetVersion(), 5u);
    EXPECT_EQ(Version(), (Bytes{0, 0, 0, 5}));
    EXPECT_EQ(StoredLevel("0007.z3"), 70);
    EXPECT_FALSE(Exists(".journal.z3"));
    EXPECT_EQ(Count(Os::Log::Warning,
                    "Passing over the journal of Cues datastore: its version 4 is older than the version file's 5"),
              1u);

    // One that cannot be read is moved aside and counts nothing.
    m_dir.WriteFile("show/Cues/.journal.z3", "torn");
    DirectoryRef const third = Started();
    EXPECT_EQ(third->GetVersion(), 5u);
    EXPECT_FALSE(Exists(".journal.z3"));
    EXPECT_EQ(m_dir.ReadFile(Cues(".journal.z3.damaged")), "torn");
    EXPECT_EQ(Count(Os::Log::Error, "Unreadable journal " + Cues(".journal.z3") + " of Cues datastore moved to " +
                                        Cues(".journal.z3.damaged")),
              1u);
}

TEST_F(DatastoreDirectoryTest, AnArrayNotCachedOnSyncReadsObjectsWhenAskedAndLeavesThemToTheArray)
{
    Store("0007.z3", 7);
    DirectoryRef const store = Started();
    ObjectMap asked{{7, Ref()}, {8, Ref()}};
    EXPECT_TRUE(store->LoadObjects(asked));
    EXPECT_EQ(LevelOf(asked.at(7)), 7);
    // An id it does not hold is not looked for.
    EXPECT_FALSE(asked.at(8));
    EXPECT_EQ(store->GetObjectCount(), 1u);

    // What was read stays the asker's alone: the store holds the id only.
    std::filesystem::remove(Cues("0007.z3"));
    ObjectMap held;
    ASSERT_TRUE(store->InitObjects(held));
    EXPECT_TRUE(held.at(7).IsNotLoaded());

    // One listed but not read yet whose file went is named and dropped.
    Store("0008.z3", 8);
    DirectoryRef const second = Started();
    std::filesystem::remove(Cues("0008.z3"));
    m_log->Clear();
    ObjectMap missing{{8, Ref()}};
    EXPECT_TRUE(second->LoadObjects(missing));
    EXPECT_FALSE(missing.at(8));
    EXPECT_EQ(second->GetObjectCount(), 0u);
    EXPECT_EQ(Count(Os::Log::Error, "Object file " + Cues("0008.z3") + " of Cues datastore is missing"), 1u);

    // A cached array reads every file at the start.
    m_schema->SetCacheOnSync(true);
    Store("0009.z3", 9);
    ObjectMap cached;
    ASSERT_TRUE(Started()->InitObjects(cached));
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(LevelOf(cached.at(9)), 9);
}

TEST_F(DatastoreDirectoryTest, ASyncRequestIsAnsweredWithTheVersionAndObjectsOnlyWhenTheyDiffer)
{
    Store("0002.z3", 2);
    Store("0004.z3", 4);
    StoreVersion(1);
    DirectoryRef const store = Started();
    store->SaveObjects({{3, Ref(Stamped(3, 60, 1))}});
    ASSERT_TRUE(store->Commit());
    // Object 4's file goes: it is sent without an object.
    std::filesystem::remove(Cues("0004.z3"));

    testsupport::MessageStream same(Written([](qor::ostream& s) { s << std::uint32_t(2); }));
    EXPECT_TRUE(store->ProcessSync(same, Gut::Guid()));
    ASSERT_EQ(same.committed.size(), 1u);
    EXPECT_EQ(same.committed[0], Framed(Written([](qor::ostream& s) { DatastoreMessage::WriteVersionReply(s, 2); })));

    testsupport::MessageStream other(Written([](qor::ostream& s) { s << std::uint32_t(0); }));
    EXPECT_TRUE(store->ProcessSync(other, Gut::Guid()));
    ASSERT_EQ(other.committed.size(), 5u);
    EXPECT_EQ(other.committed[0], same.committed[0]);
    std::vector<std::pair<Comm::ObjectId, int>> sent;
    for (std::size_t i = 1; i < 4; ++i) {
        testsupport::ByteStream in(Bytes(other.committed[i].begin() + 6, other.committed[i].end()));
        Comm::ObjectId id = 0;
        Ref ref;
        ASSERT_TRUE(DatastoreMessage::ReadObject(in, id, ref));
        sent.emplace_back(id, LevelOf(ref));
    }
    EXPECT_EQ(sent, (std::vector<std::pair<Comm::ObjectId, int>>{{2, 2}, {3, 3}, {4, -1}}));
    EXPECT_EQ(other.committed[3],
              Framed(Written([](qor::ostream& s) { DatastoreMessage::WriteObjectReply(s, 4, {}); })));
    EXPECT_EQ(other.committed[4], Framed(Written([](qor::ostream& s) { DatastoreMessage::WriteEndReply(s); })));

    testsupport::MessageStream unreadable(Bytes{0, 0});
    EXPECT_TRUE(store->ProcessSync(unreadable, Gut::Guid()));
    ASSERT_EQ(unreadable.committed.size(), 1u);
    EXPECT_EQ(unreadable.committed[0], Framed({0, 1}));
}

// The replies of an active server at the version given holding n objects
// from `first` on, as the backup reads them one by one; `after` runs once
// each is handed over.
struct ActiveReplies {
    ActiveReplies(unsigned int n, std::uint32_t version, Comm::ObjectId first = 1) : version(version)
    {
        for (Comm::ObjectId id = first; id < first + n; ++id)
            replies.push_back(Written([id](qor::ostream& s) {
                DatastoreMessage::WriteObjectReply(s, id, Ref(Stamped(static_cast<int>(id), 60 + id, 1)));
            }));
        replies.push_back(Written([](qor::ostream& s) { DatastoreMessage::WriteEndReply(s); }));
    }
    // The first reply as the stream's input after its code was read.
    Bytes First() const
    {
        Bytes const reply = Written([this](qor::ostream& s) { DatastoreMessage::WriteVersionReply(s, version); });
        return Bytes(reply.begin() + 2, reply.end());
    }
    // Each as the stream's input after its code was read.
    std::function<bool(Bytes&)> Next()
    {
        return [this](Bytes& input) {
            if (given == replies.size())
                return false;
            input = replies[given++];
            if (after)
                after(given);
            return true;
        };
    }
    std::uint32_t version;
    std::vector<Bytes> replies;
    std::size_t given = 0;
    std::function<void(std::size_t)> after;
};

std::function<unsigned short()> CodeReader(testsupport::MessageStream& stream)
{
    return [&stream]() -> unsigned short {
        if (!stream.Receive(1000))
            return Comm::Service::ReceiveFailed;
        std::uint16_t code = 0;
        stream >> code;
        return code;
    };
}

TEST_F(DatastoreDirectoryTest, ABackupCopiesEveryObjectWhenVersionsDifferAndDropsWhatTheActiveServerLacks)
{
    m_schema->SetCacheOnSync(true);
    Store("0030.z3", 30);
    Store("0001.z3", 99);
    StoreVersion(1);
    DirectoryRef const store = Started();
    ASSERT_EQ(store->GetObjectCount(), 2u);

    ActiveReplies active(3, 1);
    testsupport::MessageStream equal(active.First(), active.Next());
    EXPECT_TRUE(store->ReadSync(equal, CodeReader(equal)));
    EXPECT_EQ(active.given, 0u);
    EXPECT_EQ(Count(Os::Log::Information, "Cues datastore is in sync"), 1u);

    active.version = 9;
    testsupport::MessageStream differ(active.First(), active.Next());
    EXPECT_TRUE(store->ReadSync(differ, CodeReader(differ)));
    EXPECT_EQ(active.given, 4u);
    EXPECT_EQ(StoredLevel("0001.z3"), 1);
    EXPECT_EQ(StoredLevel("0003.z3"), 3);
    EXPECT_FALSE(Exists("0030.z3"));
    EXPECT_EQ(Version(), (Bytes{0, 0, 0, 9}));
    EXPECT_EQ(store->GetVersion(), 9u);
    EXPECT_EQ(Count(Os::Log::Information, "Object sync complete for Cues datastore"), 1u);
    ObjectMap objects;
    ASSERT_TRUE(store->InitObjects(objects));
    EXPECT_EQ(LevelOf(objects.at(1)), 1);
}

TEST_F(DatastoreDirectoryTest, AnIncompleteCopyLeavesVersionZeroSoThatTheNextStartCopiesAgain)
{
    struct Case {
        char const* name;
        std::function<void(ActiveReplies&)> spoil;
        bool result;
        std::size_t read;
        std::string line;
    };
    Case const cases[] = {
        {"an object the active server could not read",
         [](ActiveReplies& a) {
             a.replies[1] = Written([](qor::ostream& s) { DatastoreMessage::WriteObjectReply(s, 2, {}); });
         },
         true, 4, "Copy of Cues datastore is incomplete; the next start copies it again"},
        {"a reply cut short", [](ActiveReplies& a) { a.replies[1].resize(5); }, false, 2,
         "Malformed sync of Cues datastore"},
        {"the connection lost", [](ActiveReplies& a) { a.replies.resize(2); }, false, 2, ""},
        // Written behind the receiver: its failure still keeps the version.
        {"an object file that cannot be written",
         [this](ActiveReplies&) { std::filesystem::create_directories(Cues("0002.z3")); }, true, 4,
         "Copy of Cues datastore is incomplete; the next start copies it again"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DirectoryRef const store = Started();
        m_log->Clear();
        ActiveReplies active(3, 9);
        c.spoil(active);
        testsupport::MessageStream stream(active.First(), active.Next());
        EXPECT_EQ(store->ReadSync(stream, CodeReader(stream)), c.result);
        EXPECT_EQ(active.given, c.read);
        EXPECT_EQ(Version(), (Bytes{0, 0, 0, 0}));
        if (!c.line.empty()) {
            EXPECT_EQ(Count(Os::Log::Error, c.line), 1u);
        }
        std::filesystem::remove_all(Cues());
    }
}

// A copy's pairs that no fresh mapper gives back are in the store's id
// journal before its version counts it; a journal that cannot take them
// fails the copy, its version left at 0.
TEST_F(DatastoreDirectoryTest, ACopyKeepsItsIdsInTheIdJournalBeforeItsVersionCountsIt)
{
    ASSERT_TRUE(m_manager->Initialize(m_progress));
    DirectoryRef const store = Started();
    ActiveReplies first(2, 9, 100);
    testsupport::MessageStream copied(first.First(), first.Next());
    EXPECT_TRUE(store->ReadSync(copied, CodeReader(copied)));
    // The copy takes back the mark of a journal that keeps every removal.
    EXPECT_EQ(JournalledIds(), (Comm::SchemaArchiveIdMap{{CuesId, {{100, 65536}, {101, 65537}}},
                                                         {Comm::DatastoreManager::IdJournalMarkSchema, {{0, 0}}}}));
    EXPECT_EQ(Version(), (Bytes{0, 0, 0, 9}));

    SpoilIdJournal();
    m_log->Clear();
    ActiveReplies second(3, 10, 100);
    testsupport::MessageStream failed(second.First(), second.Next());
    EXPECT_FALSE(store->ReadSync(failed, CodeReader(failed)));
    EXPECT_EQ(second.given, 4u);
    EXPECT_EQ(Version(), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(store->GetVersion(), 0u);
    EXPECT_EQ(Count(Os::Log::Error, "Copy of Cues datastore is not counted: the id journal cannot keep its ids"), 1u);
    std::filesystem::remove(ShowPath(".ids.z3"));
    m_manager->Finalize(m_progress);
}

TEST_F(DatastoreDirectoryTest, AResyncStopsAtItsNextPauseOnceTheApplicationQuits)
{
    DirectoryRef const store = Started();
    ActiveReplies active(25, 9);
    active.after = [this](std::size_t given) {
        if (given == 10)
            m_application->Quit(0);
    };
    testsupport::MessageStream stream(active.First(), active.Next());
    EXPECT_FALSE(store->ReadSync(stream, CodeReader(stream)));
    // The pauses come after the 9th and the 19th object.
    EXPECT_EQ(active.given, 19u);
    EXPECT_TRUE(Exists("0019.z3"));
    EXPECT_FALSE(Exists("0020.z3"));
    EXPECT_EQ(Count(Os::Log::Warning, "Sync of Cues datastore cancelled by shutdown"), 1u);
    EXPECT_EQ(Version(), (Bytes{0, 0, 0, 0}));
}

TEST_F(DatastoreDirectoryTest, ABackupAnswersAnUpdateOnceItIsAppliedAndCopiesAgainWhenItCannotBe)
{
    OpenArrays();
    DirectoryRef const store = Make();
    auto update = [&](ObjectMap const& changes) { return Update(*store, changes); };
    ObjectMap const added{{1, Ref(Stamped(1, 40, 1))}};
    // Before its start it takes nothing.
    EXPECT_EQ(update(added), Framed({0, 0}));
    EXPECT_FALSE(Exists("0001.z3"));

    ASSERT_TRUE(store->Initialize(m_progress));
    EXPECT_EQ(update(added), Framed({0, 0}));
    EXPECT_EQ(StoredLevel("0001.z3"), 1);
    EXPECT_EQ(store->GetVersion(), 2u);
    // Applied to the array, which lets go of it once it is written.
    ObjectMap applied;
    m_server->GetArray(CuesId)->GetCache(applied);
    ASSERT_EQ(applied.count(1), 1u);
    EXPECT_TRUE(applied.at(1).IsNotLoaded());

    testsupport::MessageStream cut(Bytes{0, 0, 0, 1});
    EXPECT_TRUE(store->ProcessUpdate(cut, Gut::Guid()));
    EXPECT_EQ(cut.committed, std::vector<Bytes>{Framed({0, 3})});

    // Version 1 of a new object again: the array refuses it.
    EXPECT_EQ(update(added), Framed({0, 4}));
    EXPECT_EQ(Count(Os::Log::Error, "Array cache validation failed for Cues datastore"), 1u);
    EXPECT_EQ(Version(), (Bytes{0, 0, 0, 0}));
    EXPECT_TRUE(store->IsInitialized());
}

// A backup's datastore whose start is held keeps the updates that come after
// its copy until its array holds the store's objects. One that its array
// refuses starts it again, once: the updates that come meanwhile, refused
// ones too, are kept and applied after the array took the store again.
TEST_F(DatastoreDirectoryTest, AHeldStartKeepsItsUpdatesUntilTheArrayIsFilledAndOneRefusedStartsItAgainOnce)
{
    OpenArrays();
    DirectoryRef const store = Make();
    auto update = [&](ObjectMap const& changes) { return Update(*store, changes); };
    Comm::ArrayRef const array = m_server->GetArray(CuesId);
    auto heldVersion = [&](Comm::ObjectId id) {
        Comm::Array::Held held;
        return array->GetHeld(id, held) ? held.version : 0u;
    };
    ObjectMap const first{{1, Ref(Stamped(1, 40, 1))}};
    ObjectMap const second{{1, Ref(Stamped(2, 40, 2))}, {2, Ref(Stamped(3, 41, 1))}};

    store->HoldStart();
    ASSERT_TRUE(store->Initialize(m_progress));
    EXPECT_FALSE(store->IsInitialized());
    EXPECT_EQ(update(first), Framed({0, 0}));
    EXPECT_EQ(heldVersion(1), 0u);
    EXPECT_FALSE(Exists("0001.z3"));
    store->FinishStart();
    EXPECT_TRUE(store->IsInitialized());
    EXPECT_EQ(heldVersion(1), 1u);
    EXPECT_EQ(StoredLevel("0001.z3"), 1);

    store->afterCopy = [&] {
        EXPECT_EQ(update(second), Framed({0, 0}));
        // Out of step too, and kept: the store holds a later one by then.
        EXPECT_EQ(update(first), Framed({0, 0}));
    };
    int const starts = store->starts;
    EXPECT_EQ(update(first), Framed({0, 4}));
    EXPECT_EQ(store->starts, starts + 1);
    EXPECT_TRUE(store->IsInitialized());
    EXPECT_EQ(heldVersion(1), 2u);
    EXPECT_EQ(heldVersion(2), 1u);
    EXPECT_EQ(StoredLevel("0001.z3"), 2);
    EXPECT_EQ(StoredLevel("0002.z3"), 3);
}

TEST_F(DatastoreDirectoryTest, OnlyServersOfTheInstanceMaySyncOrUpdate)
{
    DirectoryRef const store = Started();
    Gut::Guid const stranger(3, 9, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 1, 2, 3}));
    for (unsigned short command : {DatastoreDirectory::SyncCommand, DatastoreDirectory::UpdateCommand}) {
        testsupport::MessageStream stream(Written([command](qor::ostream& s) { s << command << std::uint32_t(0); }));
        EXPECT_TRUE(store->HandleMessage(stream, stranger));
        EXPECT_EQ(stream.committed, std::vector<Bytes>{Framed({0, 7})}) << command;
    }
}

TEST_F(DatastoreDirectoryTest, RebuildRewritesEveryObjectAndValidateReadsEveryFile)
{
    Store("0001.z3", 1);
    Store("0002.z3", 2);
    DirectoryRef const store = Started();
    testsupport::RecordingProgress progress;
    EXPECT_EQ(store->Rebuild(progress), Task::Progress::Success);
    EXPECT_EQ(StoredLevel("0002.z3"), 2);
    EXPECT_EQ(store->Validate(progress), Task::Progress::Success);
    EXPECT_EQ(Count(Os::Log::Information, "Validated 2 objects from " + Cues()), 1u);

    m_dir.WriteFile("show/Cues/0003.z3", "not an object");
    EXPECT_EQ(store->Validate(progress), Task::Progress::Failure);
    EXPECT_EQ(m_dir.ReadFile(Cues(".0003.z3.damaged")), "not an object");
    EXPECT_EQ(Count(Os::Log::Error, "Unreadable object file " + Cues("0003.z3") + " of Cues datastore moved to " +
                                        Cues(".0003.z3.damaged")),
              1u);
    std::filesystem::remove_all(Cues());
    EXPECT_EQ(store->Validate(progress), Task::Progress::Failure);
    EXPECT_EQ(Count(Os::Log::Error, "could not open expected directory " + Cues()), 1u);
}

// A large object file that a commit replaced gives its blocks back in
// synced steps once nothing names it; a read of another object of the store,
// made while that runs, is not held up by it.
TEST_F(DatastoreDirectoryTest, AReadIsNotHeldUpByAReplacedLargeFilesFreeing)
{
    DirectoryRef const store = Started();
    store->SaveObjects({{1, LargeNote(1)}, {2, Ref(Stamped(2, 41, 1))}});
    ASSERT_TRUE(store->Commit());
    int const old = open(Cues("0001.z3").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old, 0);
    auto const size = [old] { return SizeOf(old); };
    off_t const whole = size();
    ASSERT_GT(whole, off_t{32} << 20);

    store->SaveObjects({{1, LargeNote(2)}});
    std::atomic<bool> committed{false};
    std::thread commit([&] { committed = store->Commit(); });
    off_t const begun = AwaitShrunk(old, whole);
    ObjectMap asked{{2, Ref()}};
    bool const read = store->LoadObjects(asked);
    off_t const left = size();
    commit.join();
    EXPECT_TRUE(committed);
    ASSERT_LT(begun, whole);
    ASSERT_GT(begun, 0) << "the freeing ended before it was seen";
    EXPECT_TRUE(read);
    EXPECT_EQ(LevelOf(asked.at(2)), 2);
    EXPECT_GT(left, 0) << "the read waited for the whole freeing";
    EXPECT_EQ(size(), 0);
    close(old);
}

// A large object file that a commit removed gives its blocks back the same
// way, once the removal is durable, where its unlink would free them all in
// the file system's next commit: the store shrinks it to nothing, while a
// descriptor that another holds would keep every block otherwise.
TEST_F(DatastoreDirectoryTest, ARemovedLargeFileGivesItsBlocksBackOnceTheRemovalIsDurable)
{
    DirectoryRef const store = Started();
    store->SaveObjects({{1, LargeNote(1)}, {2, Ref(Stamped(2, 41, 1))}});
    ASSERT_TRUE(store->Commit());
    int const old = open(Cues("0001.z3").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old, 0);
    ASSERT_GT(SizeOf(old), off_t{32} << 20);

    store->SaveObjects({{1, Ref()}});
    ASSERT_TRUE(store->Commit());
    EXPECT_FALSE(std::filesystem::exists(Cues("0001.z3")));
    EXPECT_EQ(SizeOf(old), 0);
    EXPECT_EQ(StoredLevel("0002.z3"), 2);
    close(old);
}

TEST_F(DatastoreDirectoryTest, ANameThatCannotBeOneDirectoryIsRefused)
{
    for (wchar_t const* name : {L"..", L".", L"a/b", L"a\\b", L"tab\there", L""}) {
        Comm::SchemaRef const schema(new StoreSchema(40, name));
        Comm::IdMapperRef const mapper(new Comm::IdMapper(schema));
        DirectoryRef const store(new Directory(schema, *m_server, *mapper));
        EXPECT_FALSE(store->Initialize(m_progress)) << Narrow(name);
    }
    EXPECT_EQ(std::filesystem::directory_iterator(m_dir.Path()) == std::filesystem::directory_iterator(), true);
}

} // namespace
} // namespace storetest
