/*
 * Checks a datastore that keeps a whole array in one file, mostly by comparing that file byte for
 * byte and by opening it again. Header, ObjectForm and Append build the expected bytes: the
 * archive header, then records of id, sequence and object, then an end marker. Make gives a store
 * for bare ReadFile and WriteFile calls, while Started also runs Initialize, which writes a
 * missing file and reports a damaged one. The helpers work in the same directory as the tests, so
 * a test that needs a first start removes the file that Header wrote.
 */
#include "system/comm/store/comm_datastore_file.h"

#include "system/comm/store/comm_object_file.h"
#include "system/comm/store/tests/DatastoreTestSupport.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace storetest {
namespace {

using Comm::DatastoreFile;
using Comm::ObjectMap;
using commtest::Marker;
using commtest::Stamped;

using FileRef = qor::counted_ref<DatastoreFile>;

void Append(Bytes& bytes, Bytes const& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

class DatastoreFileTest : public DatastoreFixture {
protected:
    DatastoreFileTest() : DatastoreFixture(Comm::DatastoreFileLogContext(), "Comm.Datastore.File") {}

    // The store is not initialized here, so a test can call ReadFile or WriteFile alone, without
    // what a start does to the file and the log.
    FileRef Make() { return FileRef(new DatastoreFile(m_schema, *m_server, *m_mapper)); }
    FileRef Started()
    {
        FileRef store = Make();
        EXPECT_TRUE(store->Initialize(m_progress));
        return store;
    }
    static ObjectMap Held(DatastoreFile& store)
    {
        ObjectMap objects;
        EXPECT_TRUE(store.InitObjects(objects));
        return objects;
    }
    std::string File() const { return ShowPath("Cues.z3"); }
    // The archive header that starts every file.
    Bytes Header()
    {
        // An empty map writes just the header and the four bytes of the end marker, so cutting
        // four bytes off leaves the header. The file stays on disk afterwards.
        EXPECT_TRUE(Make()->WriteFile({}));
        Bytes header = FileBytes(File());
        header.resize(header.size() - 4);
        return header;
    }
    // An object's form in a record after its sequence number, as an object
    // file holds it after its header and sequence: a file's stream carries
    // the length of each block.
    Bytes ObjectForm(int level, std::uint32_t version)
    {
        // The first ten bytes of the object file are dropped: six of header and four of sequence.
        // The sequence 3 passed below is among them, so a caller puts its own sequence in front of
        // the form. The scratch file lies outside the store's directory and is removed after
        // reading.
        std::string const path = m_dir / "form.z3";
        EXPECT_TRUE(Comm::ObjectFile::WriteObject(Ref(Stamped(level, 3, version)), Wide(path).c_str(), nullptr, false,
                                                  Comm::ObjectFile::CurrentFileVersion, throw_off, false));
        Bytes const file = FileBytes(path);
        std::filesystem::remove(path);
        return Bytes(file.begin() + 10, file.end());
    }
    // Matches at the start of the text only, for messages whose tail, such as the cause of a read
    // failure, is not fixed.
    std::size_t CountStarting(Os::Log::Severity severity, std::string const& prefix) const
    {
        std::size_t n = 0;
        for (testsupport::LogRecord const& record : m_log->Records())
            n += record.severity == severity && record.text.rfind(prefix, 0) == 0;
        return n;
    }

    testsupport::RecordingProgress m_progress;
};

TEST_F(DatastoreFileTest, EveryCommitReplacesTheFileWithEveryRecordAndTheEndMarker)
{
    Bytes const header = Header();
    EXPECT_EQ(header, (Bytes{0x00, 0x00, 0xD7, 0x30, 0x00, 0x12}));
    // Header wrote a file; without this removal the start below would open that one instead of
    // writing its own.
    std::filesystem::remove(File());

    // A first start writes the empty file, so that a later start tells a
    // file removed from one never written.
    FileRef const store = Started();
    EXPECT_TRUE(Held(*store).empty());
    Bytes empty = header;
    Append(empty, {0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(FileBytes(File()), empty);
    // Object 2 is passed before object 1, yet the file is expected to hold them in the order of
    // their ids.
    store->SaveObjects({{2, Ref(Stamped(2, 0x41, 1))}, {1, Ref(Stamped(1, 0x40, 7))}});
    EXPECT_TRUE(store->Commit());
    // Each record is four bytes of archive id and four of sequence, high byte first, then the
    // object's form. Object 1 with sequence 0x40 therefore begins 00 00 00 01 00 00 00 40.
    Bytes expected = header;
    Append(expected, {0, 0, 0, 1, 0, 0, 0, 0x40});
    Append(expected, ObjectForm(1, 7));
    Append(expected, {0, 0, 0, 2, 0, 0, 0, 0x41});
    Append(expected, ObjectForm(2, 1));
    Append(expected, {0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(FileBytes(File()), expected);
    EXPECT_EQ(store->GetObjectCount(), 2u);

    // Saving a marker for an id takes its object out: after the commit, a second store on the same
    // file finds object 1 alone, with the sequence it was written with.
    store->SaveObjects({{2, Marker(true)}});
    EXPECT_TRUE(store->Commit());
    FileRef const again = Started();
    ObjectMap const held = Held(*again);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(LevelOf(held.at(1)), 1);
    EXPECT_EQ(held.at(1)->GetSequence(), 0x40u);

    testsupport::RecordingProgress progress;
    EXPECT_EQ(again->Rebuild(progress), Task::Progress::Success);
    EXPECT_EQ(progress.Calls(), std::vector<std::string>{"move 1"});

    // Once the store was opened, a missing file is named.
    std::string const missing = "File " + File() + " of Cues datastore is missing; the array opens empty";
    std::filesystem::remove(File());
    EXPECT_TRUE(Held(*Started()).empty());
    EXPECT_EQ(Count(Os::Log::Error, missing), 0u);
    // The presence of this journal, even empty, is what tells that the store was opened before.
    // The same removal of the file was silent a moment ago and is now logged as an error, once. In
    // both cases the array opens empty, and here the empty file is seen to be written anew.
    m_dir.WriteFile("show/.journal.z3", "");
    std::filesystem::remove(File());
    EXPECT_TRUE(Held(*Started()).empty());
    EXPECT_EQ(Count(Os::Log::Error, missing), 1u);
    EXPECT_EQ(FileBytes(File()), empty);
}

TEST_F(DatastoreFileTest, ReadingPassesOverAnUnloadableRecordAndStopsAtATruncatedEnd)
{
    Bytes const header = Header();
    // Id and sequence each fit one byte here and go in the lowest of their four bytes.
    auto record = [this](std::uint8_t archiveId, std::uint8_t sequence, int level) {
        Bytes bytes{0, 0, 0, archiveId, 0, 0, 0, sequence};
        Append(bytes, ObjectForm(level, 1));
        return bytes;
    };
    // Indexes 0 to 3 are the id and 4 to 7 the sequence, so 10 and 11 are the third and fourth
    // bytes of the object's form. The rest of the record stays well formed, which lets the reader
    // go on to the record after it.
    Bytes unknown = record(2, 0x40, 2);
    // The type code of a type nobody registered.
    unknown[10] = 0xEC;
    unknown[11] = 0x53;
    Bytes whole = header;
    Append(whole, record(1, 0, 1));
    Append(whole, unknown);
    Append(whole, record(3, 0x42, 3));
    Bytes const records = whole;
    Append(whole, {0xFF, 0xFF, 0xFF, 0xFF});

    struct Case {
        char const* name;
        Bytes file;
        bool read;
        std::vector<Comm::ObjectId> ids;
        std::size_t skipped;
    };
    // Losing the end marker fails the read but keeps every loadable record. Cutting three more
    // bytes off breaks into record 3, so 1 alone is left; record 2 lies before the cut and is
    // still reported.
    Case const cases[] = {
        {"whole", whole, true, {1, 3}, 1},
        {"without the end marker", records, false, {1, 3}, 1},
        {"cut inside a record", Bytes(records.begin(), records.end() - 3), false, {1}, 1},
        {"a text archive", {0xFF, 0xFE, '<', 0}, false, {}, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_log->Clear();
        m_dir.WriteFile("show/Cues.z3", std::string(c.file.begin(), c.file.end()));
        ObjectMap objects;
        // Read through a store that is not started, so that no case leaves a kept copy behind and
        // changes the names expected further down.
        EXPECT_EQ(Make()->ReadFile(objects), c.read);
        std::vector<Comm::ObjectId> ids;
        for (auto const& [id, ref] : objects)
            ids.push_back(id);
        EXPECT_EQ(ids, c.ids);
        if (!objects.empty()) {
            EXPECT_EQ(objects.at(1)->GetSequence(), 3u) << "a stored sequence below 3 reads as 3";
        }
        EXPECT_EQ(Count(Os::Log::Warning, "Object read failure for archive ID 2 for Cues datastore"), c.skipped);
        // The text archive fails before any record is read and is left out of this check.
        if (!c.read && !c.ids.empty()) {
            EXPECT_EQ(CountStarting(Os::Log::Critical, "File read failure for Cues datastore: "), 1u);
        }
    }

    // Opened, it serves what read and keeps the file as it was beside the
    // next one; the same file found again is not kept twice.
    for (int start = 0; start < 2; ++start) {
        m_log->Clear();
        FileRef const store = Started();
        EXPECT_EQ(store->GetObjectCount(), 0u);
        EXPECT_EQ(Count(Os::Log::Error, "File " + File() +
                                            " of Cues datastore does not read to its end; 0 objects "
                                            "read, the file kept as " +
                                            ShowPath(".Cues.z3.damaged")),
                  1u);
    }
    EXPECT_EQ(FileBytes(ShowPath(".Cues.z3.damaged")), (Bytes{0xFF, 0xFE, '<', 0}));
    EXPECT_FALSE(std::filesystem::exists(ShowPath(".Cues.z3.damaged.1")));
    // Different damage gets the next free name, .damaged.1. Records 1 and 3 load, hence two
    // objects.
    m_dir.WriteFile("show/Cues.z3", std::string(whole.begin(), whole.end()));
    FileRef const store = Started();
    EXPECT_EQ(store->GetObjectCount(), 2u);
    EXPECT_EQ(Count(Os::Log::Error, "File " + File() +
                                        " of Cues datastore holds records that do not load; 2 objects "
                                        "read, the file kept as " +
                                        ShowPath(".Cues.z3.damaged.1")),
              1u);
    // The commit replaces the file with the records that loaded and the new one; the kept copy
    // still holds the unloadable record, byte for byte.
    store->SaveObjects({{4, Ref(Stamped(4, 0x44, 1))}});
    ASSERT_TRUE(store->Commit());
    EXPECT_EQ(FileBytes(ShowPath(".Cues.z3.damaged.1")), whole);
}

TEST_F(DatastoreFileTest, AWriteThatFailsLeavesTheLastFileWhole)
{
    m_schema->SetArchiveSize(2);
    FileRef const store = Started();
    store->SaveObjects({{1, Ref(Stamped(1, 40, 1))}});
    ASSERT_TRUE(store->Commit());
    Bytes const before = FileBytes(File());
    // No archive id is left for a dynamic object.
    store->SaveObjects({{2, Ref(Stamped(2, 41, 1))}, {200, Ref(Stamped(200, 42, 1))}});
    // Object 200 is the one that cannot be mapped, but the commit fails as a whole: object 2 is
    // not written either, and both stay pending.
    EXPECT_FALSE(store->Commit());
    EXPECT_TRUE(store->HasPending());
    EXPECT_EQ(FileBytes(File()), before);
    std::size_t files = 0;
    // Every entry of the store's directory counts, so a leftover of the failed write would make it
    // two.
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator(ShowPath()))
        ++files;
    EXPECT_EQ(files, 1u) << "no temporary stays behind";
}

TEST_F(DatastoreFileTest, ABackupWritesTheCopyItReceives)
{
    FileRef const active = Started();
    active->SaveObjects({{4, Ref(Stamped(4, 40, 1))}});
    ASSERT_TRUE(active->Commit());
    testsupport::MessageStream request(Bytes{});
    ASSERT_TRUE(active->ProcessSync(request, Gut::Guid()));
    // With the active store's file gone, what ReadFile finds at the end can only have been written
    // by the backup.
    std::filesystem::remove(File());

    class Backup : public DatastoreFile {
    public:
        using DatastoreFile::DatastoreFile;
        using DatastoreFile::ReadSync;
    };
    qor::counted_ref<Backup> const backup(new Backup(m_schema, *m_server, *m_mapper));
    testsupport::MessageStream reply(Bytes(request.committed.at(0).begin() + 6, request.committed.at(0).end()));
    EXPECT_TRUE(backup->ReadSync(reply));
    ObjectMap objects;
    EXPECT_TRUE(Make()->ReadFile(objects));
    EXPECT_EQ(LevelOf(objects.at(4)), 4);
}

// A copy's pairs that no fresh mapper gives back are in the store's id
// journal before the file keeps the copy; a journal that cannot take them
// fails the copy, the file left as it was.
TEST_F(DatastoreFileTest, ACopyKeepsItsIdsInTheIdJournalBeforeTheFileKeepsIt)
{
    // The using declarations take over the constructors and make ReadSync callable from the test.
    class Backup : public DatastoreFile {
    public:
        using DatastoreFile::DatastoreFile;
        using DatastoreFile::ReadSync;
    };
    ASSERT_TRUE(m_manager->Initialize(m_progress));
    qor::counted_ref<Backup> const backup(new Backup(m_schema, *m_server, *m_mapper));
    auto const copy = [&](ObjectMap const& objects) {
        testsupport::MessageStream reply(Written([&](qor::ostream& s) { s << objects; }));
        return backup->ReadSync(reply);
    };
    // The copy arrives with ids 100 and 101, which the journal must show paired with 65536 and
    // 65537.
    EXPECT_TRUE(copy({{100, Ref(Stamped(1, 40, 1))}, {101, Ref(Stamped(2, 41, 1))}}));
    // The copy takes back the mark of a journal that keeps every removal.
    EXPECT_EQ(JournalledIds(), (Comm::SchemaArchiveIdMap{{CuesId, {{100, 65536}, {101, 65537}}},
                                                         {Comm::DatastoreManager::IdJournalMarkSchema, {{0, 0}}}}));
    Bytes const kept = FileBytes(File());

    SpoilIdJournal();
    // The copy is refused because its id pair cannot be journalled; the file must still be the one
    // the first copy wrote.
    EXPECT_FALSE(copy({{102, Ref(Stamped(3, 42, 1))}}));
    EXPECT_EQ(FileBytes(File()), kept);
    EXPECT_EQ(Count(Os::Log::Error, "Copy of Cues datastore could not be kept"), 1u);
    std::filesystem::remove(ShowPath(".ids.z3"));
    m_manager->Finalize(m_progress);
}

// A large file that a commit replaced gives its blocks back in synced steps
// once nothing names it; a read of the new file, made while that runs, is
// not held up by it.
TEST_F(DatastoreFileTest, AReadIsNotHeldUpByAReplacedLargeFilesFreeing)
{
    FileRef const store = Started();
    ASSERT_TRUE(store->WriteFile({{1, LargeNote(1)}}));
    // Holding the replaced file open keeps it reachable after its name is gone, so its shrinking
    // can be watched through the descriptor.
    int const old = open(File().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old, 0);
    auto const size = [old] { return SizeOf(old); };
    off_t const whole = size();
    ASSERT_GT(whole, off_t{32} << 20);

    std::atomic<bool> written{false};
    // The write runs on its own thread because it returns only after the old file is freed, and
    // the read has to fall within that time.
    std::thread write([&] { written = store->WriteFile({{2, Ref(Stamped(2, 41, 1))}}); });
    off_t const begun = AwaitShrunk(old, whole);
    ObjectMap read;
    bool const wholeRead = store->ReadFile(read);
    // Sampled straight after the read: a size above zero shows that the read finished before the
    // freeing did.
    off_t const left = size();
    // Joined before the first fatal assertion below, since returning from the test with a joinable
    // thread would terminate the process.
    write.join();
    EXPECT_TRUE(written);
    ASSERT_LT(begun, whole);
    ASSERT_GT(begun, 0) << "the freeing ended before it was seen";
    EXPECT_TRUE(wholeRead);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(LevelOf(read.at(2)), 2);
    EXPECT_GT(left, 0) << "the read waited for the whole freeing";
    EXPECT_EQ(size(), 0);
    close(old);
}

TEST_F(DatastoreFileTest, AnArrayWithoutAnIdMapperGetsItsObjectsBackUnderTheirIds)
{
    m_schema->SetNoIdMapper();
    FileRef const store = Started();
    // The ids cover a small one, 65536 and one near the top of the 32-bit range.
    store->SaveObjects(
        {{7, Ref(Stamped(7, 40, 1))}, {65536, Ref(Stamped(8, 41, 1))}, {0xFFFFFFFA, Ref(Stamped(9, 42, 1))}});
    ASSERT_TRUE(store->Commit());

    // Another start maps the stored ids afresh.
    Comm::IdMapperRef const fresh(new Comm::IdMapper(m_schema));
    // One above 0xFFFFFFFA, the highest id saved.
    EXPECT_EQ(fresh->FindObjectId(), 0xFFFFFFFBu);
    // Built on the fresh mapper, not on m_mapper, so no pairing held in memory by the first store
    // can help; the ids must come back from what the file holds.
    FileRef const again(new DatastoreFile(m_schema, *m_server, *fresh));
    ASSERT_TRUE(again->Initialize(m_progress));
    ObjectMap const held = Held(*again);
    ASSERT_EQ(held.size(), 3u);
    EXPECT_EQ(LevelOf(held.at(7)), 7);
    EXPECT_EQ(LevelOf(held.at(65536)), 8);
    EXPECT_EQ(LevelOf(held.at(0xFFFFFFFA)), 9);
}

} // namespace
} // namespace storetest
