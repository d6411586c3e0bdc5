/*
 * Feeds hand-made file operation logs to CrashReplay and compares the trees it says a power loss
 * could leave with trees written out here. Small builders make the records, which go to Apply in
 * log order. Image then gives a tree for a choice of how many unsynced changes each file or
 * directory keeps, while Current gives the tree with everything kept. The parameterised cases
 * cover what syncs make durable, the fault tests damage the first write not kept, and the choice
 * tests check how the choice is asked and which logs are refused. Each replay holds its own state,
 * so no test depends on another.
 */
#include "testsupport/system/CrashReplay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {
namespace {

// The records of a log in a few letters each.
FileOp Make(std::string const& path, std::int32_t fd)
{
    // An open that made the file: the new name is a change of the directory that holds it, so it
    // stays pending until that directory is synced.
    FileOp op;
    op.kind = FileOp::Open;
    op.created = true;
    op.path = path;
    op.fd = fd;
    return op;
}

// An open of a name that already stands. Without truncation it adds no pending change and only
// ties the descriptor to the file, or to the directory, for later writes and syncs.
FileOp OpenOf(std::string const& path, std::int32_t fd, bool truncated = false)
{
    FileOp op = Make(path, fd);
    op.created = false;
    op.truncated = truncated;
    return op;
}

FileOp WriteOf(std::int32_t fd, std::int64_t offset, std::string bytes)
{
    // The offset is the absolute place in the file, as the recorder logs it even for a plain
    // write, so no file position has to be tracked.
    FileOp op;
    op.kind = FileOp::Write;
    op.fd = fd;
    op.offset = offset;
    op.bytes = std::move(bytes);
    return op;
}

// A record that needs only its descriptor. For a Truncate the offset carries the new length; it
// keeps its default here, and the truncation case expects an empty file from it.
FileOp On(FileOp::Kind kind, std::int32_t fd)
{
    FileOp op;
    op.kind = kind;
    op.fd = fd;
    return op;
}

// A change of names, which carries paths and no descriptor. Only a rename needs the target.
FileOp Named(FileOp::Kind kind, std::string path, std::string target = {})
{
    FileOp op;
    op.kind = kind;
    op.path = std::move(path);
    op.target = std::move(target);
    return op;
}

using Files = std::map<std::string, std::string>;

// One log with the three outcomes expected of it. Only files are compared, so a directory that is
// kept but empty does not show in these cases.
struct ReplayCase {
    char const* name;
    // What is already durable before the log begins: the directories, then the files with their
    // contents.
    FileTree start;
    std::vector<FileOp> log;
    // Nothing since a sync kept, everything kept, and the first of each
    // file's and directory's changes kept.
    Files none;
    Files all;
    Files first;
};

// GoogleTest finds this by the argument's namespace and prints the case's name on a failure
// instead of the raw bytes of the struct.
void PrintTo(ReplayCase const& replay, std::ostream* out)
{
    *out << replay.name;
}

class CrashReplayTest : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(CrashReplayTest, APowerLossKeepsWhatWasSyncedAndMayKeepAnyFirstChangesAfter)
{
    ReplayCase const& replay = GetParam();
    CrashReplay crash(replay.start);
    // The order matters, as descriptors get their meaning from earlier opens. A refused record
    // ends the test, since the images after it would say nothing.
    for (FileOp const& op : replay.log)
        ASSERT_TRUE(crash.Apply(op)) << crash.Error();
    EXPECT_EQ(crash.Image(&CrashReplay::KeepNone).files, replay.none);
    EXPECT_EQ(crash.Current().files, replay.all);
    // Answering 1 whatever the count keeps the oldest pending change of each file and directory
    // separately. With "de" and "fg" written after a sync of "abc", that gives "abcde".
    EXPECT_EQ(crash.Image([](std::size_t) { return std::size_t(1); }).files, replay.first);
}

// A file's data and its name are kept apart: syncing the file keeps its bytes, syncing its
// directory keeps the name. The path "" is the recorded directory itself, so opening and syncing
// it keeps top-level names. In the rename case the directory has two pending changes, the making
// of .f.tmp and the rename; keeping one leaves both .f.tmp with "new" and f with "old". A file
// system sync works with descriptor -1 as well as with an open one. The explicit length 6 is
// needed because the literal holds zero bytes, at which a plain conversion would stop.
INSTANTIATE_TEST_SUITE_P(
    Logs, CrashReplayTest,
    ::testing::Values(ReplayCase{"SyncedDataStaysAndLaterWritesGoInOrder",
                                 {{}, {{"f", ""}}},
                                 {OpenOf("f", 3), WriteOf(3, 0, "abc"), On(FileOp::Sync, 3), WriteOf(3, 3, "de"),
                                  WriteOf(3, 5, "fg")},
                                 {{"f", "abc"}},
                                 {{"f", "abcdefg"}},
                                 {{"f", "abcde"}}},
                      ReplayCase{"ANewFileNeedsItsDirectorySyncedWhateverItsOwnSync",
                                 {},
                                 {Make("f", 3), WriteOf(3, 0, "abc"), On(FileOp::Sync, 3), On(FileOp::Close, 3)},
                                 {},
                                 {{"f", "abc"}},
                                 {{"f", "abc"}}},
                      ReplayCase{"ADirectorySyncKeepsItsNamesButNotTheirData",
                                 {},
                                 {Make("f", 3), WriteOf(3, 0, "abc"), OpenOf("", 4), On(FileOp::Sync, 4)},
                                 {{"f", ""}},
                                 {{"f", "abc"}},
                                 {{"f", "abc"}}},
                      ReplayCase{"ARenameOverAFileLeavesTheOldOneUntilTheDirectoryIsSynced",
                                 {{}, {{"f", "old"}}},
                                 {Make(".f.tmp", 3), WriteOf(3, 0, "new"), On(FileOp::Sync, 3), On(FileOp::Close, 3),
                                  Named(FileOp::Rename, ".f.tmp", "f")},
                                 {{"f", "old"}},
                                 {{"f", "new"}},
                                 {{".f.tmp", "new"}, {"f", "old"}}},
                      ReplayCase{"ADirectoryNotSyncedInItsParentTakesEverythingBelowIt",
                                 {},
                                 {Named(FileOp::MakeDirectory, "a"), Make("a/f", 3), WriteOf(3, 0, "x"),
                                  On(FileOp::Sync, 3), OpenOf("a", 4), On(FileOp::Sync, 4)},
                                 {},
                                 {{"a/f", "x"}},
                                 {{"a/f", "x"}}},
                      ReplayCase{"ARemovalNotSyncedMayBeUndone",
                                 {{"a"}, {{"a/f", "x"}, {"g", "y"}}},
                                 {Named(FileOp::Unlink, "a/f"), Named(FileOp::Unlink, "g"), OpenOf("a", 4),
                                  On(FileOp::Sync, 4)},
                                 {{"g", "y"}},
                                 {},
                                 {}},
                      ReplayCase{"ATruncationAtTheOpenIsAChangeLikeAWrite",
                                 {{}, {{"f", "abcdef"}}},
                                 {OpenOf("f", 3, true), WriteOf(3, 0, "xy"), On(FileOp::Truncate, 3)},
                                 {{"f", "abcdef"}},
                                 {{"f", ""}},
                                 {{"f", ""}}},
                      ReplayCase{"AFileSystemSyncKeepsEveryFilesDataAndEveryDirectorysNames",
                                 {},
                                 {Named(FileOp::MakeDirectory, "a"), Make("a/f", 3), WriteOf(3, 0, "x"), Make("g", 4),
                                  WriteOf(4, 0, "y"), On(FileOp::SyncFileSystem, -1), WriteOf(3, 1, "z"),
                                  Named(FileOp::Unlink, "g"), On(FileOp::SyncFileSystem, 3), Make("h", 5)},
                                 {{"a/f", "xz"}},
                                 {{"a/f", "xz"}, {"h", ""}},
                                 {{"a/f", "xz"}, {"h", ""}}},
                      ReplayCase{"AWritePastTheEndLeavesZeros",
                                 {{}, {{"f", "ab"}}},
                                 {OpenOf("f", 3), WriteOf(3, 4, "cd")},
                                 {{"f", "ab"}},
                                 {{"f", std::string("ab\0\0cd", 6)}},
                                 {{"f", std::string("ab\0\0cd", 6)}}}),
    [](::testing::TestParamInfo<ReplayCase> const& info) { return std::string(info.param.name); });

TEST(CrashReplayChoiceTest, EachFileAndDirectoryWithChangesIsAskedOnceInTheOrderItCameWithItsCount)
{
    CrashReplay crash({{"d"}, {{"d/old", "1"}}});
    for (FileOp const& op :
         {Make("d/new", 3), WriteOf(3, 0, "a"), WriteOf(3, 1, "b"), OpenOf("d/old", 4), WriteOf(4, 0, "2"),
          Named(FileOp::MakeDirectory, "e"), Named(FileOp::Rename, "d/new", "d/newer")})
        ASSERT_TRUE(crash.Apply(op)) << crash.Error();
    // One change in the root, two in d, one write to d/old and two to d/new. The plain open of
    // d/old counts for nothing.
    EXPECT_EQ(crash.Pending(), 6u);
    std::vector<std::size_t> counts;
    // Returning the count itself keeps everything, so the same call records the questions and
    // gives the full tree.
    FileTree const image = crash.Image([&counts](std::size_t count) {
        counts.push_back(count);
        return count;
    });
    // The root (the new directory), d (the new file and its rename), d/old, d/new.
    EXPECT_EQ(counts, (std::vector<std::size_t>{1, 2, 1, 2}));
    EXPECT_EQ(image.directories, (std::set<std::string>{"d", "e"}));
    // The two writes went to d/new before its rename and appear under d/newer: data belongs to the
    // file, not to its name.
    EXPECT_EQ(image.files, (Files{{"d/newer", "ab"}, {"d/old", "2"}}));
}

// A file of two sectors on the device, then a write across their border and
// one that makes the file grow.
TEST(CrashReplayFaultTest, TheFirstWriteNotKeptMayBeTornAtItsSectorsZeroedOrDroppedWhileLaterOnesStand)
{
    using Fate = CrashReplay::Fate;
    std::string const old(1024, 'o');
    // Written at offset 256, it covers bytes 256 to 767: the second half of sector 0 and the first
    // half of sector 1, with 512-byte sectors.
    std::string const border(512, 'n');
    CrashReplay crash({{}, {{"f", old}}});
    for (FileOp const& op : {OpenOf("f", 3), WriteOf(3, 256, border), WriteOf(3, 1024, "tail")})
        ASSERT_TRUE(crash.Apply(op)) << crash.Error();
    // Turns a text such as "10" into the question whether a sector stands: sector 0 does, sector 1
    // does not, and one past the text's end does not. The text is captured by value because the
    // returned function outlives the argument.
    auto const sectors = [](std::string const& text) {
        return [text](std::size_t sector) { return sector < text.size() && text[sector] == '1'; };
    };
    // The file once the border write is whole: 256 old bytes, 512 new ones, 256 old ones.
    std::string const made = old.substr(0, 256) + border + old.substr(768);
    struct FaultCase {
        char const* name;
        // How many of the two writes are kept whole, which also picks the one harmed: 0 harms the
        // border write, 1 the tail, and 2 leaves none.
        std::size_t kept;
        Fate fate;
        char const* stands;
        std::string file;
    };
    // Only Dropped lets the later write stand, so its file ends in "tail" although the border
    // write is missing. A torn or zeroed growing write still lengthens the file, from 1024 to 1028
    // bytes, with zeros where its data did not arrive; dropping it leaves the length at 1024.
    for (FaultCase const& fault :
         {FaultCase{"lost with what came after", 0, Fate::Lost, "", old},
          FaultCase{"torn, its first sector standing", 0, Fate::Torn, "10",
                    old.substr(0, 256) + border.substr(0, 256) + old.substr(512)},
          FaultCase{"torn, its second sector standing", 0, Fate::Torn, "01",
                    old.substr(0, 512) + border.substr(256) + old.substr(768)},
          FaultCase{"torn, every sector standing", 0, Fate::Torn, "11", made},
          FaultCase{"zeros", 0, Fate::Zeros, "", old.substr(0, 256) + std::string(512, '\0') + old.substr(768)},
          FaultCase{"dropped, the later write standing", 0, Fate::Dropped, "", old + "tail"},
          FaultCase{"a growing write torn with no sector standing", 1, Fate::Torn, "", made + std::string(4, '\0')},
          FaultCase{"a growing write zeroed", 1, Fate::Zeros, "", made + std::string(4, '\0')},
          FaultCase{"the last write dropped", 1, Fate::Dropped, "", made},
          FaultCase{"nothing left to harm", 2, Fate::Zeros, "", made + "tail"}}) {
        // Only f has pending changes, so the fixed answer applies to f alone.
        FileTree const image =
            crash.Image([&fault](std::size_t) { return fault.kept; }, {fault.fate, sectors(fault.stands)});
        EXPECT_EQ(image.files.at("f"), fault.file) << fault.name;
    }
}

TEST(CrashReplayFaultTest, ATruncationIsNotAWriteToHarmAndFilesWithoutPendingChangesStayWhole)
{
    // The first change of f not kept is the truncation, so no fate applies, and even Dropped does
    // not let the "xy" after it stand. The write to g is synced, which turns "synced" into
    // "Synced" under every fate.
    CrashReplay crash({{}, {{"f", "abcdef"}, {"g", "synced"}}});
    for (FileOp const& op :
         {OpenOf("f", 3, true), WriteOf(3, 0, "xy"), OpenOf("g", 4), WriteOf(4, 0, "S"), On(FileOp::Sync, 4)})
        ASSERT_TRUE(crash.Apply(op)) << crash.Error();
    for (CrashReplay::Fate const fate :
         {CrashReplay::Fate::Torn, CrashReplay::Fate::Zeros, CrashReplay::Fate::Dropped}) {
        FileTree const image = crash.Image(&CrashReplay::KeepNone, {fate, [](std::size_t) { return true; }});
        EXPECT_EQ(image.files, (Files{{"f", "abcdef"}, {"g", "Synced"}})) << static_cast<int>(fate);
    }
}

TEST(CrashReplayChoiceTest, ALogItCannotFollowStopsTheReplayWithTheReason)
{
    struct Refused {
        char const* name;
        std::vector<FileOp> log;
        char const* error;
    };
    // An unsupported record carries its description in the bytes, and the expected message is
    // built from that and the path.
    FileOp unsupported = Named(FileOp::Unsupported, "f");
    unsupported.bytes = "a hard link";
    for (Refused const& refused :
         {Refused{"unsupported", {unsupported}, "the program made a hard link at f, which the replay does not follow"},
          Refused{"across directories", {Named(FileOp::Rename, "f", "d/f")}, "a rename from one directory to another"},
          Refused{"unknown descriptor", {WriteOf(5, 0, "x")}, "descriptor 5, which holds no file"},
          Refused{"made twice", {Make("f", 3)}, "f made while it stands"},
          Refused{"opened while absent", {OpenOf("g", 3)}, "g opened while it does not stand"},
          Refused{"below a file", {Make("f/g", 3)}, "no directory holds f/g"},
          Refused{"opened twice", {OpenOf("f", 3), OpenOf("f", 3)}, "descriptor 3 opened again before its close"},
          Refused{"directory not empty", {Named(FileOp::RemoveDirectory, "d")}, "removed while it holds names"},
          Refused{"file removed as directory", {Named(FileOp::RemoveDirectory, "f")}, "no directory stands there"}}) {
        // A fresh tree for each case, as a refusal is final. It gives the logs something to clash
        // with: f is a file, and d is a directory that holds x.
        CrashReplay crash({{"d"}, {{"f", ""}, {"d/x", ""}}});
        bool applied = true;
        // Apply stands on the left of the && so that it still runs after a refusal, and one
        // refusal anywhere leaves the result false. In "opened twice" the first open is accepted
        // and only the second is refused.
        for (FileOp const& op : refused.log)
            applied = crash.Apply(op) && applied;
        EXPECT_FALSE(applied) << refused.name;
        // A search for a part of the message, as most cases give only the telling words of the
        // reason.
        EXPECT_NE(crash.Error().find(refused.error), std::string::npos) << refused.name << ": " << crash.Error();
        // Nothing after the first refusal is taken.
        EXPECT_FALSE(crash.Apply(On(FileOp::Close, 3))) << refused.name;
    }
}

} // namespace
} // namespace testsupport
