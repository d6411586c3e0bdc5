/*
 * Builds one sample of each kind of file operation, writes the samples with AppendFileOp and
 * checks that ParseFileOps returns them equal and in order. The second test takes two of those
 * samples, cuts or alters the written bytes, and expects a refusal whose error text tells what was
 * wrong. It picks them by index, so the order of the list matters.
 */
#include "testsupport/system/FileOpLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {
namespace {

// Offset, target and flags keep their defaults; callers set them afterwards. An fd of -1 stands
// for no descriptor.
FileOp Op(FileOp::Kind kind, std::int32_t fd, std::string path = {}, std::string bytes = {})
{
    FileOp op;
    op.kind = kind;
    op.fd = fd;
    op.path = std::move(path);
    op.bytes = std::move(bytes);
    return op;
}

std::vector<FileOp> EveryKind()
{
    FileOp created = Op(FileOp::Open, 7, "show/cues/.0012.z3.tmp-a1B2c3");
    created.created = true;
    FileOp truncated = Op(FileOp::Open, 8, "show/version.z3");
    truncated.truncated = true;
    // The length is passed because the text starts with a zero byte, which would otherwise end it:
    // three raw bytes and " bytes" make 9.
    FileOp write = Op(FileOp::Write, 7, {}, std::string("\0\xff\x01 bytes", 9));
    // Past 32 bits: an offset kept in 32 would read back as 4.
    write.offset = 0x1'0000'0004;
    FileOp cut = Op(FileOp::Truncate, 7);
    cut.offset = 12;
    FileOp rename = Op(FileOp::Rename, -1, "show/cues/.0012.z3.tmp-a1B2c3");
    rename.target = "show/cues/0012.z3";
    return {created,
            truncated,
            Op(FileOp::Open, 9, ""),
            write,
            cut,
            Op(FileOp::Sync, 7),
            Op(FileOp::SyncFileSystem, 9),
            Op(FileOp::SyncFileSystem, -1),
            Op(FileOp::Close, 7),
            rename,
            Op(FileOp::Unlink, -1, "show/.journal.z3"),
            Op(FileOp::MakeDirectory, -1, "show"),
            Op(FileOp::RemoveDirectory, -1, "old"),
            Op(FileOp::Output, -1, {}, "event trial persisted 3\n"),
            Op(FileOp::Unsupported, -1, "show/x", "a hard link")};
}

TEST(FileOpLogTest, EveryKindReadsBackAsItWasWritten)
{
    std::vector<FileOp> const written = EveryKind();
    std::string log;
    for (FileOp const& op : written)
        AppendFileOp(log, op);
    std::vector<FileOp> read;
    std::string error;
    ASSERT_TRUE(ParseFileOps(log, read, error)) << error;
    EXPECT_EQ(read, written);
}

TEST(FileOpLogTest, ALogCutShortOrDamagedDoesNotRead)
{
    std::string log;
    AppendFileOp(log, EveryKind()[0]);
    std::size_t const first = log.size();
    AppendFileOp(log, EveryKind()[3]);
    std::vector<FileOp> ops;
    std::string error;
    // A writer killed in a record leaves it cut at any byte.
    for (std::size_t size = first + 1; size < log.size(); ++size) {
        EXPECT_FALSE(ParseFileOps(std::string_view(log).substr(0, size), ops, error)) << size;
        EXPECT_EQ(error, "the record at byte " + std::to_string(first) + " is cut short") << size;
    }

    struct Damage {
        char const* name;
        std::size_t at;
        char value;
        // A part of the expected message, looked up with find.
        char const* error;
    };
    // The positions are bytes of the first record, an Open with flags 1, and must follow any
    // change to the layout. The samples use twelve kinds, so 13 lies past the last.
    for (Damage const& damage : {Damage{"kind none", 4, 0, "has kind 0 and flags 1"},
                                 Damage{"kind past the last", 4, 13, "has kind 13 and flags 1"},
                                 Damage{"unknown flag", 9, 4, "has kind 1 and flags 4"},
                                 Damage{"text longer than its record", 18, 120, "does not read"},
                                 Damage{"record shorter than its fields", 0, 10, "does not read"}}) {
        // A fresh copy, so that each case has one damaged byte.
        std::string damaged = log;
        damaged[damage.at] = damage.value;
        EXPECT_FALSE(ParseFileOps(damaged, ops, error)) << damage.name;
        EXPECT_NE(error.find(damage.error), std::string::npos) << damage.name << ": " << error;
    }
}

} // namespace
} // namespace testsupport
