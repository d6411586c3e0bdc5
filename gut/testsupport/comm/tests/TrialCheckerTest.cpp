// The crash trials' checks: on runs of the writer against a server in this
// process, which must pass them, and on images made to break each
// invariant, which must name it.

#include "testsupport/comm/TrialChecker.h"

#include "system/comm/store/comm_datastore_directory.h"
#include "system/comm/store/comm_datastore_manager.h"
#include "system/comm/store/comm_object_file.h"
#include "system/qorlib/thread_safety.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/StoreInspection.h"
#include "testsupport/comm/TrialServer.h"
#include "testsupport/comm/TrialWriter.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace testsupport::trials {
namespace {

// The writer, the commits expected of it and the reader of the disk must share this seed, or
// intact payloads would be reported as damaged.
constexpr std::uint64_t Seed = 4242;
constexpr int settle_ms = 20000;

// Widens byte by byte, which is right for ASCII paths only.
qor::gstring Wide(std::string const& text)
{
    return qor::gstring(std::wstring(text.begin(), text.end()).c_str());
}

// Keeps the names alone, so two violations of one invariant count once and their details are not
// compared. An empty set means the check passed.
std::set<std::string> Invariants(std::vector<Violation> const& violations)
{
    std::set<std::string> names;
    for (Violation const& violation : violations)
        names.insert(violation.invariant);
    return names;
}

class TrialCheckerTest : public ::testing::Test {
protected:
    TrialCheckerTest() { EnsureQtCore(); }

    // One clean run of the writer: opened, `count` commits, all persisted, closed.
    RunRecord Run(std::uint32_t run, unsigned count)
    {
        qor::counted_ref<Comm::Server> const server = MakeTrialServer(m_dir.Path());
        RunRecord record;
        record.run = run;
        // The writer holds a plain reference to the server, so the inner block ends its life
        // before the server is closed.
        EXPECT_TRUE(server->Open(Task::NullProgress));
        {
            TrialWriter writer(*server, Seed, run, [this](std::string const& line) {
                qor::checked_lock const hold(m_linesLock);
                m_lines.push_back(line);
            });
            std::string error;
            EXPECT_TRUE(writer.Load(error)) << error;
            // The start can be read only after Load has filled it. The expected commits are then
            // computed from seed, run and start, without asking the writer what it did.
            record.start = writer.Start();
            record.commits = RunCommits(Seed, run, record.start, count);
            EXPECT_TRUE(writer.Write(count, 0, error)) << error;
            // The wait comes before the close so that the image read later finds every commit in
            // the datastores' own files and none still in the pass journal.
            EXPECT_TRUE(Settle(*server, settle_ms));
            record.persisted = writer.Persisted();
        }
        server->Close(Task::NullProgress);
        return record;
    }
    // Reads the files as they lie on disk, so call it once Run has returned and the server is
    // closed.
    StoreImage Image() const { return InspectStore(ServerPath(m_dir.Path()), Seed); }

    // Members are built in this order and destroyed in reverse, so the prefix is there before the
    // application and outlives it.
    ScopedSharedMemoryPrefix const m_prefix;
    TestApplication m_application{L"trials"};
    ScopedNoFloodControl m_noFlood;
    TempDir m_dir;
    qor::checked_mutex m_linesLock;
    std::vector<std::string> m_lines GUT_GUARDED_BY(m_linesLock);
};

// Three runs share one directory and one checker, so each run also tests that the state left by
// the one before is loaded again in full.
TEST_F(TrialCheckerTest, RunsOfTheWriterLeaveTheirStreamsOnDiskAndPassEveryCheck)
{
    TrialChecker checker;
    TrialState expected;
    // Indexing makes an empty entry for each array. Without it the first comparison would set a
    // map with no arrays against one that may list them as empty.
    for (TrialArray const& array : TrialArrays())
        expected[array.id];
    for (std::uint32_t run = 1; run <= 3; ++run) {
        RunRecord const record = Run(run, 25);
        // Each run starts on what the one before left, uncached objects included.
        EXPECT_EQ(record.start, expected) << "run " << run;
        EXPECT_EQ(record.persisted, 25u);
        StoreImage const image = Image();
        // Nothing was killed here, so the same image stands for the disk before and after a
        // restart.
        EXPECT_EQ(Text(checker.Check(record, image, image)), "") << "run " << run;
        // Replays the run's 25 commits apart from the writer. The result is compared with the disk
        // now and with the start of the next run on the following pass.
        TrialStream stream(Seed, run, record.start);
        for (unsigned i = 0; i < 25; ++i)
            stream.Next();
        expected = stream.State();
        EXPECT_EQ(TrialChecker::StateOf(image), expected) << "run " << run;
        for (TrialArray const& array : TrialArrays()) {
            // Arrays kept as a single file are exempt; the others must have a version on disk
            // after every run.
            if (array.store != Store::File) {
                EXPECT_TRUE(image.arrays.at(array.id).version) << "run " << run;
            }
        }
        // Each commit adds one record, and opening or closing adds none: 25, 50, then 75.
        EXPECT_EQ(image.BlackBoxRecords(), 25u * run);
    }
    qor::checked_lock const hold(m_linesLock);
    // The lines of all three runs are in one list, and steps count from 1 again in each run, so
    // the last line names step 25 and not 75.
    EXPECT_EQ(m_lines.front(), "saved 1");
    EXPECT_EQ(m_lines.back(), "persisted 25");
}

// The state of every array after the first `steps` commits of a run from nothing.
TrialState After(std::vector<TrialCommit> const& commits, std::uint32_t steps)
{
    // Commits are chosen by their step, so a limit of 0 gives the state before the first commit,
    // with every array empty.
    TrialState state;
    for (TrialCommit const& commit : commits)
        if (commit.step <= steps)
            Apply(state, 1, commit);
    // Arrays that no chosen commit touched get an empty entry here; entries already filled are
    // left as they are.
    for (TrialArray const& array : TrialArrays())
        state[array.id];
    return state;
}

// Fills in the objects only. Versions, black box, leftovers and problems stay at their defaults,
// so a case sets just the part it is about.
StoreImage ImageOf(TrialState const& state)
{
    StoreImage image;
    for (auto const& [id, objects] : state)
        image.arrays[id].objects = objects;
    return image;
}

TEST(TrialCheckTest, EachBrokenInvariantIsNamed)
{
    RunRecord run;
    run.run = 1;
    // The pointers taken below point into this vector, so run itself must stay unchanged; the
    // cases work on copies of it.
    run.commits = RunCommits(Seed, 1, {}, 30);
    // The first commit that changes two arrays, and two of those arrays.
    TrialCommit const* spanning = nullptr;
    for (TrialCommit const& commit : run.commits)
        if (!spanning && commit.SpansArrays())
            spanning = &commit;
    ASSERT_TRUE(spanning);
    std::uint32_t const both = spanning->step;
    std::uint32_t const first = spanning->ops.front().array;
    std::uint32_t const second = spanning->ops.back().array;
    // The base state of both images: every array holds all commits up to and including the
    // spanning one.
    TrialState const whole = After(run.commits, both);
    // A later commit of one array that no commit across arrays comes before.
    TrialCommit const* alone = nullptr;
    for (TrialCommit const& commit : run.commits) {
        if (commit.step <= both)
            continue;
        if (commit.SpansArrays())
            break;
        // Overwritten on each pass, so it ends as the last commit before the next spanning one.
        // With spanning commits at steps 4 and 8, it would be step 7.
        alone = &commit;
    }
    ASSERT_TRUE(alone);

    struct Case {
        char const* name;
        // Gets the record, the image as the kill left it and the image after the restart, all
        // three fresh copies that it may change freely.
        std::function<void(RunRecord&, StoreImage& killed, StoreImage& restarted)> damage;
        std::set<std::string> found;
        // Checked as an image of writes a disk harmed.
        bool harmed = false;
    };
    std::vector<Case> const cases{
        {"a prefix in every array", [](RunRecord&, StoreImage&, StoreImage&) {}, {}},
        {"an array ahead of the others by a commit of its own",
         [&](RunRecord& r, StoreImage&, StoreImage& restarted) {
             // The persisted step is a lower bound: every array holds at least this commit, and
             // one array being further on breaks nothing.
             r.persisted = both;
             restarted.arrays[alone->ops[0].array].objects = After(run.commits, alone->step)[alone->ops[0].array];
         },
         {}},
        {"a commit across arrays in one of them only",
         [&](RunRecord&, StoreImage&, StoreImage& restarted) {
             // One array goes back to just before the spanning commit while the others keep it.
             // The persisted step is left alone, so the tear is the only violation.
             restarted.arrays[second].objects = After(run.commits, both - 1)[second];
         },
         {"commit across arrays torn"}},
        {"a persisted commit missing",
         [&](RunRecord& r, StoreImage&, StoreImage&) { r.persisted = 30; },
         {"persisted commit lost"}},
        {"an object of another state",
         [&](RunRecord&, StoreImage&, StoreImage& restarted) {
             // The run has 30 steps, so a step raised by 100 fits no state the stream ever passed
             // through.
             ArrayState& objects = restarted.arrays[first].objects;
             objects.begin()->second.step += 100;
         },
         {"not a prefix"}},
        {"an object that does not read",
         [](RunRecord&, StoreImage&, StoreImage& restarted) {
             // The objects themselves stay complete; the reader's problem entry alone must be
             // enough to raise the violation.
             restarted.arrays[1].problems.push_back("file 65536.z3 does not read");
         },
         {"torn object"}},
        {"a temporary after the restart",
         [](RunRecord&, StoreImage&, StoreImage& restarted) { restarted.leftovers.push_back("Cached/.journal.z3"); },
         {"leftover file"}},
        {"a version lower after the restart",
         [](RunRecord&, StoreImage& killed, StoreImage& restarted) {
             // The version falls from 7 to 6 over the restart. Equal versions pass, as the runs of
             // the writer above show.
             killed.arrays[1].version = 7;
             restarted.arrays[1].version = 6;
         },
         {"version went back"}},
        {"a torn record after the restart, and records lost by it",
         [](RunRecord&, StoreImage& killed, StoreImage& restarted) {
             // The numbers after the file name are its whole records, the bytes of its torn tail
             // and all bytes that frame no record. Here a record is lost and the tail is still
             // there; both faults carry one name.
             killed.blackBox = {{"0.zbb", 4, 20, 20}};
             restarted.blackBox = {{"0.zbb", 3, 20, 20}};
         },
         {"black box"}},
        {"bytes after a torn record that could hold records",
         [](RunRecord&, StoreImage& killed, StoreImage& restarted) {
             // The restart cut 2000 bytes, enough to have held whole records, so the cut may have
             // lost some even though the count stays at 4.
             killed.blackBox = {{"0.zbb", 4, 2000, 2000}};
             restarted.blackBox = {{"0.zbb", 4, 0, 0}};
         },
         {"black box"}},
        {"a torn record where the restart cut it",
         [](RunRecord&, StoreImage& killed, StoreImage& restarted) {
             // The repair that is allowed: a short tail of 20 bytes is gone and all 4 records are
             // kept.
             killed.blackBox = {{"0.zbb", 4, 20, 20}};
             restarted.blackBox = {{"0.zbb", 4, 0, 0}};
         },
         {}},
        {"bytes that frame no record amid the records a kill left",
         [](RunRecord&, StoreImage& killed, StoreImage& restarted) {
             // A tail of 0 with 30 unframed bytes puts the damage before the end of the file. A
             // kill is not allowed to leave that, even if the restart cleans it up.
             killed.blackBox = {{"0.zbb", 4, 0, 30}};
             restarted.blackBox = {{"0.zbb", 4, 0, 0}};
         },
         {"black box"}},
        {"bytes that frame no record kept by the restart",
         [](RunRecord&, StoreImage& killed, StoreImage& restarted) {
             // Harmed writes excuse the 30 bytes in the killed image, but not a restart that
             // leaves them in place.
             killed.blackBox = {{"0.zbb", 4, 0, 30}};
             restarted.blackBox = {{"0.zbb", 4, 0, 30}};
         },
         {"black box"},
         true},
        {"a record of damage the restart found in an image of harmed writes",
         [](RunRecord&, StoreImage& killed, StoreImage& restarted) {
             // The last number counts records that tell of damage. The growth from 4 to 5 is
             // accepted because the added record is one of these and the writes were harmed.
             killed.blackBox = {{"0.zbb", 4, 0, 0}};
             restarted.blackBox = {{"0.zbb", 5, 0, 0, 1}};
         },
         {},
         true},
        {"a record the restart added after a kill",
         [](RunRecord&, StoreImage& killed, StoreImage& restarted) {
             // The same images as in the case before, without the harmed flag: after a mere kill
             // there is no damage to record, so the extra record is a violation.
             killed.blackBox = {{"0.zbb", 4, 0, 0}};
             restarted.blackBox = {{"0.zbb", 5, 0, 0, 1}};
         },
         {"black box"}},
        {"a harmed write amid the records, the records around it kept",
         [](RunRecord&, StoreImage& killed, StoreImage& restarted) {
             // Of the 1200 unframed bytes 900 are the tail, so 300 lie amid the records. Both
             // files must keep their counts, 4 and 2.
             killed.blackBox = {{"0.zbb", 4, 900, 1200}, {"1.zbb", 2, 20, 20}};
             restarted.blackBox = {{"0.zbb", 4, 0, 0}, {"1.zbb", 2, 0, 0}};
         },
         {},
         true},
    };
    for (Case const& c : cases) {
        RunRecord record = run;
        StoreImage killed = ImageOf(whole);
        StoreImage restarted = ImageOf(whole);
        c.damage(record, killed, restarted);
        // A new checker for each case keeps earlier images and the harmed setting from reaching
        // the next one.
        TrialChecker checker;
        if (c.harmed)
            checker.TakeHarmedWrites();
        // The sets must be equal, so a case also fails when its damage raises a second invariant.
        EXPECT_EQ(Invariants(checker.Check(record, killed, restarted)), c.found) << c.name;
    }
}

// Damage done to the files of a clean run, and what the reader of the disk says of it.
TEST_F(TrialCheckerTest, TheReaderOfTheDiskNamesDamagedFilesAndLeftovers)
{
    Run(1, 30);
    std::string const path = ServerPath(m_dir.Path());
    StoreImage const clean = Image();
    // The cuts below need an object file in the cached array and content in the array file.
    ASSERT_FALSE(clean.arrays.at(1).objects.empty());
    ASSERT_FALSE(clean.arrays.at(3).objects.empty());

    // The first object file of the cached array, cut in half.
    std::filesystem::path object;
    // Directory order is unspecified, so the smallest path is taken to cut the same file each
    // time. Names that begin with v are not object files.
    for (auto const& entry : std::filesystem::directory_iterator(path + "/Cached"))
        if (entry.path().filename().string()[0] != 'v' && (object.empty() || entry.path() < object))
            object = entry.path();
    std::filesystem::resize_file(object, std::filesystem::file_size(object) / 2);
    // The array file without its end.
    std::filesystem::resize_file(path + "/Whole.z3", std::filesystem::file_size(path + "/Whole.z3") - 6);
    // A state written by hand whose payload belongs to another.
    auto* forged = new TrialObject(Seed, 2, {7, 1, 3});
    // The payload was made for step 3 and the step now says 4, so the file reads well and only the
    // comparison with the seed can find it out.
    forged->step = 4;
    ASSERT_TRUE(Comm::ObjectFile::WriteObject(Comm::ObjectRef<Comm::Object>(forged), Wide(path + "/Uncached/0009.z3"),
                                              nullptr, false, Comm::ObjectFile::CurrentFileVersion, throw_off, false));
    // The temporary streams close at the end of their statements, so the bytes are in the files
    // before the image is read.
    std::ofstream(path + "/Cached/.journal.z3") << "x";
    std::ofstream(path + "/Uncached/.0042.z3.tmp-abcdef") << "x";
    std::ofstream(path + "/blackbox/0.zbb", std::ios::app) << "torn";

    StoreImage const damaged = Image();
    ASSERT_EQ(damaged.arrays.at(1).problems.size(), 1u);
    EXPECT_EQ(damaged.arrays.at(1).problems[0], "file " + object.filename().string() + " does not read");
    // A file that does not read is named as a problem and its object is left out, hence one object
    // fewer.
    EXPECT_EQ(damaged.arrays.at(1).objects.size(), clean.arrays.at(1).objects.size() - 1);
    EXPECT_EQ(damaged.arrays.at(2).problems,
              std::vector<std::string>{"file 0009.z3 holds 7@1.4 with a payload it never had"});
    ASSERT_EQ(damaged.arrays.at(3).problems.size(), 1u);
    // Finding the text at position 0 makes this a prefix test; the reason that follows in the
    // message is left open.
    EXPECT_EQ(damaged.arrays.at(3).problems[0].rfind("file " + path + "/Whole.z3 does not read", 0), 0u)
        << damaged.arrays.at(3).problems[0];
    EXPECT_EQ(damaged.leftovers, (std::vector<std::string>{"Cached/.journal.z3", "Uncached/.0042.z3.tmp-abcdef"}));
    ASSERT_EQ(damaged.blackBox.size(), 1u);
    EXPECT_EQ(damaged.blackBox[0].records, clean.blackBox[0].records);
    // The four bytes of "torn" count both as tail and as unframed, and the records before them are
    // still counted.
    EXPECT_EQ(damaged.blackBox[0].tail, 4);
    EXPECT_EQ(damaged.blackBox[0].unframed, 4);
}

// A removal that the session could not make, of an uncached object that did
// not read, fails the writer's commit: it would go out without the removal
// and be told persisted, a loss the checks then find in a kill trial.
TEST_F(TrialCheckerTest, TheWriterFailsACommitWhoseRemovalTheSessionDidNotTake)
{
    Run(1, 30);
    constexpr std::uint32_t uncached = 2;
    qor::counted_ref<Comm::Server> const server = MakeTrialServer(m_dir.Path());
    ASSERT_TRUE(server->Open(Task::NullProgress));
    TrialWriter writer(*server, Seed, 2, [](std::string const&) {});
    std::string error;
    ASSERT_TRUE(writer.Load(error)) << error;
    // The first removal of an uncached object whose key no commit touched before.
    std::set<std::uint32_t> touched;
    TrialCommit const* removal = nullptr;
    std::uint32_t key = 0;
    // Computed from the start that the writer loaded, so these steps are the ones it will make.
    std::vector<TrialCommit> const commits = RunCommits(Seed, 2, writer.Start(), 200);
    for (TrialCommit const& commit : commits) {
        for (Op const& op : commit.ops) {
            if (op.array != uncached)
                continue;
            // An untouched key means that the object was stored by the first run, which settled.
            // This run does not wait for its own commits to reach the files.
            if (op.kind == Op::Remove && !touched.count(op.key)) {
                removal = &commit;
                key = op.key;
                break;
            }
            touched.insert(op.key);
        }
        if (removal)
            break;
    }
    ASSERT_NE(removal, nullptr);
    // Stops one commit short: if the removal is in step 12, this makes 11 and the next Write makes
    // the twelfth.
    ASSERT_TRUE(writer.Write(removal->step - 1, 0, error)) << error;

    // The server lets go of the object, and its file is gone when it is read again.
    Comm::ArrayRef const array = server->GetArray(uncached);
    Comm::ObjectMap objects;
    array->GetCache(objects);
    Comm::ObjectId id = 0;
    // The writer keeps its map from keys to ids to itself, so the id is found by looking through
    // the array's objects.
    for (auto const& [objectId, ref] : objects) {
        auto const* object = dynamic_cast<TrialObject const*>(array->GetObject(objectId, throw_on).get());
        if (object && object->key == key)
            id = objectId;
    }
    ASSERT_NE(id, 0u);
    // With the loaded copy gone, the removal has to read the object from its file.
    array->Unload({{id, array->GetObject(id, throw_on)}});
    auto const datastore = server->GetDatastoreManager().GetDatastore(uncached);
    auto const* directory = dynamic_cast<Comm::DatastoreDirectory const*>(datastore.get());
    ASSERT_NE(directory, nullptr);
    // The file is named by the archive id, so the server's object id has to be translated first.
    qor::gstring const file = directory->GetFilePath(server->ToArchiveId(uncached, id));
    // remove returns true only if the file existed, which also proves that the path was right.
    ASSERT_TRUE(std::filesystem::remove(std::wstring(file.c_str(), file.size())));

    EXPECT_FALSE(writer.Write(1, 0, error));
    EXPECT_EQ(error,
              "commit " + std::to_string(removal->step) + " cannot remove key " + std::to_string(key) + " of array 2");
    // The refused commit must not count as persisted, so the last step told is the one before it.
    EXPECT_EQ(writer.Persisted(), removal->step - 1);
    server->Close(Task::NullProgress);
}

} // namespace
} // namespace testsupport::trials
