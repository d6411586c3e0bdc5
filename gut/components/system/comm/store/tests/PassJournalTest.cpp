#include "system/comm/store/comm_pass_journal.h"

#include "system/qorlib/exception.h"
#include "system/qorlib/stream.h"

#include "testsupport/system/MountNamespace.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace storetest {
namespace {

using Comm::PassJournal;
using PassJournalBytes = std::vector<unsigned char>;

PassJournalBytes Body(std::string const& text)
{
    return PassJournalBytes(text.begin(), text.end());
}

std::vector<std::string> Bodies(std::vector<PassJournal::Record> const& records)
{
    std::vector<std::string> bodies;
    for (PassJournal::Record const& record : records)
        bodies.emplace_back(record.body.begin(), record.body.end());
    return bodies;
}

void Put(std::string const& path, std::string const& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every record that frames whole is read, in order, past damage; the damage
// is told with the sequence numbers lost in it and left in the file for a
// copy aside, and the next record follows the last that read.
TEST(PassJournalTest, EveryWholeRecordReadsAndDamageTellsTheNumbersLost)
{
    testsupport::TempDir dir;
    std::string const path = dir / ".journal.z3";
    {
        PassJournal journal;
        std::vector<PassJournal::Record> records;
        ASSERT_TRUE(journal.Open(path, records));
        EXPECT_TRUE(records.empty());
        for (char const* body : {"first", "second", "third"})
            ASSERT_TRUE(journal.Append(Body(body)));
    }
    std::string const whole = testsupport::TempDir::ReadFile(path);
    std::size_t const second = 12 + 5;
    std::size_t const last = whole.size() - (12 + 5);
    std::string const later = [] {
        PassJournalBytes const framed = PassJournal::Frame(9, Body("later"));
        return std::string(framed.begin(), framed.end());
    }();
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<std::string> bodies;
        // Empty for none.
        std::string lost;
    };
    std::vector<Case> cases{
        {"whole", whole, {"first", "second", "third"}, ""},
        {"empty", "", {}, ""},
        {"garbage", "not a journal at all", {}, "all"},
        {"zeros", std::string(64, '\0'), {}, "all"},
        {"out of turn", whole.substr(0, last) + later, {"first", "second", "later"}, "3 to 8"},
        {"garbage between", whole.substr(0, last) + "torn" + whole.substr(last), {"first", "second", "third"}, "none"},
        {"first and last flipped", "", {"second"}, "1, 3"},
    };
    cases.back().bytes = whole;
    cases.back().bytes[14] ^= 0x01;
    cases.back().bytes[last + 14] ^= 0x01;
    for (std::size_t cut = last + 1; cut < whole.size(); ++cut)
        cases.push_back({"cut at " + std::to_string(cut), whole.substr(0, cut), {"first", "second"}, "3 on"});
    for (std::size_t at = 0; at < whole.size(); ++at) {
        std::string flipped = whole;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x40);
        std::size_t const record = at < second ? 0 : at < last ? 1 : 2;
        std::size_t const start = record == 0 ? 0 : record == 1 ? second : last;
        std::vector<std::string> bodies{"first", "second", "third"};
        bodies.erase(bodies.begin() + static_cast<std::ptrdiff_t>(record));
        // A flipped length leaves the last record's end unknown, and the
        // first's number: nothing before it tells it.
        bool const length = at < start + 4;
        bool const number = at >= start + 8 && at < start + 12;
        std::string const lost = record == 2   ? (length ? "3 on" : "3")
                                 : record == 0 ? (length || number ? "up to 1" : "1")
                                               : "2";
        cases.push_back({"flipped at " + std::to_string(at), flipped, bodies, lost});
    }
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Put(path, c.bytes);
        std::vector<PassJournal::Damage> damage;
        std::size_t end = 0;
        std::vector<PassJournal::Record> const parsed = PassJournal::Parse(
            std::span<unsigned char const>(reinterpret_cast<unsigned char const*>(c.bytes.data()), c.bytes.size()),
            damage, end);
        EXPECT_EQ(Bodies(parsed), c.bodies);
        EXPECT_EQ(PassJournal::LostText(damage), c.lost);
        EXPECT_EQ(end, c.bytes.size());

        PassJournal journal;
        std::vector<PassJournal::Record> records;
        ASSERT_TRUE(journal.Open(path, records, &damage));
        EXPECT_EQ(Bodies(records), c.bodies);
        EXPECT_EQ(PassJournal::LostText(damage), c.lost);
        EXPECT_EQ(testsupport::TempDir::ReadFile(path), c.bytes);
        ASSERT_TRUE(journal.Append(Body("next")));
        ASSERT_TRUE(journal.Open(path, records));
        std::vector<std::string> expected = c.bodies;
        expected.push_back("next");
        EXPECT_EQ(Bodies(records), expected);
    }

    // Cleared, it holds nothing, and its next record reads alone.
    PassJournal journal;
    std::vector<PassJournal::Record> records;
    ASSERT_TRUE(journal.Open(path, records));
    ASSERT_TRUE(journal.Clear());
    EXPECT_TRUE(journal.IsEmpty());
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    ASSERT_TRUE(journal.Append(Body("after")));
    ASSERT_TRUE(journal.Open(path, records));
    EXPECT_EQ(Bodies(records), std::vector<std::string>{"after"});
}

// An append whose head, written last, a crash kept off the disk leaves a
// head of zeros before what came of its body: no record yet, not damage,
// and cut off by an open. Anything else that does not read is damage, zeros
// alone too: records zeroed read the same.
TEST(PassJournalTest, AReadTellsDamageApartFromAnAppendStoppedBeforeItsHead)
{
    testsupport::TempDir dir;
    std::string const path = dir / ".ids.z3";
    PassJournalBytes const first = PassJournal::Frame(1, Body("first"));
    PassJournalBytes const second = PassJournal::Frame(2, Body("second"));
    std::string const records(first.begin(), first.end());
    std::string const next(second.begin(), second.end());
    std::string const noHead = std::string(12, '\0') + next.substr(12);
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<std::string> bodies;
        bool damaged;
    };
    std::vector<Case> const cases{
        {"whole", records + next, {"first", "second"}, false},
        {"no head", records + noHead, {"first"}, false},
        {"no head, body cut", records + noHead.substr(0, 14), {"first"}, false},
        {"no head, nothing else", noHead, {}, false},
        {"zeros", records + std::string(40, '\0'), {"first"}, true},
        {"short of a head", records + std::string(11, '\0'), {"first"}, true},
        {"head, body cut", records + next.substr(0, next.size() - 1), {"first"}, true},
        {"head torn", records + std::string(4, '\0') + next.substr(4), {"first"}, true},
        {"garbage", records + "torn", {"first"}, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Put(path, c.bytes);
        std::vector<PassJournal::Record> read;
        bool damaged = !c.damaged;
        ASSERT_TRUE(PassJournal::Read(path, read, damaged));
        EXPECT_EQ(Bodies(read), c.bodies);
        EXPECT_EQ(damaged, c.damaged);
        EXPECT_EQ(testsupport::TempDir::ReadFile(path), c.bytes);
        PassJournal journal;
        ASSERT_TRUE(journal.Open(path, read));
        EXPECT_EQ(Bodies(read), c.bodies);
        // A stopped append is cut off, damage is left.
        EXPECT_EQ(testsupport::TempDir::ReadFile(path),
                  c.damaged          ? c.bytes
                  : c.bodies.empty() ? std::string()
                                     : c.bytes.substr(0, records.size() + (c.bodies.size() - 1) * next.size()));
    }
    std::vector<PassJournal::Record> read;
    bool damaged = true;
    ASSERT_TRUE(PassJournal::Read(dir / "missing", read, damaged));
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(damaged);
}

// Records 1 to 7 whose bytes end at `end`, past 6 records of 600 bytes.
std::string RecordsUpTo(std::size_t end)
{
    std::string bytes;
    for (std::uint32_t sequence = 1; sequence <= 7; ++sequence) {
        PassJournalBytes body(sequence < 7 ? 600 : end - bytes.size() - 12);
        for (std::size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<unsigned char>('a' + (i + sequence) % 26);
        PassJournalBytes const framed = PassJournal::Frame(sequence, body);
        bytes.append(framed.begin(), framed.end());
    }
    return bytes;
}

// A record's bytes as the writer makes them, of a body of `size` that opens
// with a number in the untagged form, big-endian, as a commit's does.
std::string Record(std::uint32_t sequence, std::size_t size)
{
    PassJournalBytes body(size);
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<unsigned char>(i < 3 ? 0 : 'A' + i % 26);
    PassJournalBytes const framed = PassJournal::Frame(sequence, body);
    return std::string(framed.begin(), framed.end());
}

// The same with the head's bytes from `from` on still zeros.
std::string HeadFrom(std::string bytes, std::size_t from)
{
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + 12, '\0');
    return bytes;
}

// What a kill of the process leaves of the last append, as its writes go: a
// record of one block of body is one write, head first, and the kernel stops
// a killed write only at a page's end; a longer one is its body, block by
// block, then its head. Each reads as no record yet, and an open cuts it
// off. The same bytes cut or torn where no write stops, out of turn, longer
// than one write, or zeros further than a body may open with, are damage.
TEST(PassJournalTest, WhatAKillLeavesOfTheLastAppendIsNoRecordYet)
{
    testsupport::TempDir dir;
    std::string const path = dir / ".journal.z3";
    std::size_t const page = 4096;
    std::size_t const block = 64 * 1024;
    struct Case {
        std::string name;
        std::string records;
        std::string tail;
        // Empty for an append a kill stopped.
        std::string lost;
        std::size_t whole = 7;
    };
    std::string const flipped = [&] {
        std::string bytes = RecordsUpTo(2 * page);
        bytes[bytes.size() - 100] ^= 0x01;
        return bytes;
    }();
    std::vector<Case> const cases{
        {"one write cut in its body", RecordsUpTo(2 * page - 100), Record(8, 1000).substr(0, 100), ""},
        {"one write cut after whole pages", RecordsUpTo(2 * page - 100), Record(8, 60000).substr(0, 100 + 2 * page),
         ""},
        {"one write cut at its head's end", RecordsUpTo(2 * page - 12), Record(8, 1000).substr(0, 12), ""},
        {"one write cut in its number", RecordsUpTo(2 * page - 10), Record(8, 1000).substr(0, 10), ""},
        {"one write cut in its length", RecordsUpTo(2 * page - 2), Record(8, 1000).substr(0, 2), ""},
        {"one write cut, the first after a cut back", "", Record(8, 5000).substr(0, page), "", 0},
        {"blocks without their head", RecordsUpTo(2 * page - 100), HeadFrom(Record(8, block + 1), 0).substr(0, 100),
         ""},
        {"blocks without their head, opening with zeros", RecordsUpTo(2 * page - 15),
         HeadFrom(Record(8, block + 1), 0).substr(0, 15), ""},
        {"the head torn in its checksum", RecordsUpTo(2 * page - 6), HeadFrom(Record(8, block + 1), 6), ""},
        {"the head torn in its length", RecordsUpTo(2 * page - 2), HeadFrom(Record(8, block + 1), 2), ""},

        {"one write cut where no page ends", RecordsUpTo(2 * page - 100), Record(8, 1000).substr(0, 99), "8 on"},
        {"one write cut, out of turn", RecordsUpTo(2 * page - 100), Record(9, 1000).substr(0, 100), "8 on"},
        {"one write cut in its number, out of turn", RecordsUpTo(2 * page - 10), Record(0x10008, 1000).substr(0, 10),
         "8 on"},
        {"a head whole past a block, its body cut", RecordsUpTo(2 * page - 100),
         Record(8, block + 1).substr(0, 100 + page), "8 on"},
        {"a head cut, its length past a block", RecordsUpTo(2 * page - 6), Record(8, block + 1).substr(0, 6), "8 on"},
        {"zeros past the first page after the head's place", RecordsUpTo(2 * page - 15),
         HeadFrom(Record(8, block + 1), 0).substr(0, 15) + std::string(page, '\0'), "8 on"},
        {"the head torn where no page ends", RecordsUpTo(2 * page - 5), HeadFrom(Record(8, block + 1), 6), "8"},
        {"the head torn, not zeros after", RecordsUpTo(2 * page - 6),
         [] {
             std::string bytes = HeadFrom(Record(8, block + 1), 6);
             bytes[10] = 'x';
             return bytes;
         }(),
         "8"},
        {"the head torn before a block", RecordsUpTo(2 * page - 6), HeadFrom(Record(8, block), 6), "8"},
        {"the last record flipped, ending a page", flipped, "", "7", 6},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const bytes = c.records + c.tail;
        std::vector<PassJournal::Damage> damage;
        std::size_t end = 0;
        std::vector<PassJournal::Record> const parsed = PassJournal::Parse(
            std::span<unsigned char const>(reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size()), damage,
            end);
        EXPECT_EQ(parsed.size(), c.whole);
        EXPECT_EQ(PassJournal::LostText(damage), c.lost);
        EXPECT_EQ(end, c.lost.empty() ? c.records.size() : bytes.size());

        Put(path, bytes);
        std::vector<PassJournal::Record> read;
        bool damaged = c.lost.empty();
        ASSERT_TRUE(PassJournal::Read(path, read, damaged));
        EXPECT_EQ(damaged, !c.lost.empty());
        PassJournal journal;
        ASSERT_TRUE(journal.Open(path, read));
        EXPECT_EQ(testsupport::TempDir::ReadFile(path), c.lost.empty() ? c.records : bytes);
        // The next append follows the last whole record.
        ASSERT_TRUE(journal.Append(Body("next")));
        ASSERT_TRUE(journal.Open(path, read));
        ASSERT_EQ(read.size(), c.whole + 1);
        EXPECT_EQ(read.back().sequence, c.whole + 1);
    }
}

// A writer killed at any instant leaves every record it had synced, and
// after them at most what the kill left of its next append: never damage.
// The next writer goes on after the last whole record. On a tmpfs, where a
// sync costs nothing, most kills land inside a write, and some cut it at a
// page's end: bodies of one block and longer, many across a page's end.
TEST(PassJournalTest, AWriterKilledAtAnyInstantLeavesNoDamage)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a tmpfs in a namespace of its own";
    testsupport::TempDir dir;
    std::string const mount = dir / "disk";
    std::filesystem::create_directory(mount);
    std::string const path = mount + "/.journal.z3";
    std::string const error = testsupport::RunOnTmpfs(mount, 16 << 20, [&] {
        // Bodies open with a number, as a commit's do: zeros first.
        PassJournalBytes pattern(96 * 1024);
        for (std::size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = static_cast<unsigned char>(i % 1024 < 3 ? 0 : i * 31 + 7);
        unsigned const cycles = 40;
        unsigned stopped = 0;
        unsigned headed = 0;
        for (unsigned cycle = 0; cycle < cycles; ++cycle) {
            // The writer tells the number of each record it synced, 0 for
            // a cut back.
            int told[2];
            ASSERT_EQ(::pipe2(told, O_NONBLOCK), 0);
            pid_t const writer = ::fork();
            ASSERT_GE(writer, 0);
            if (writer == 0) {
                // Bounded, should the test die before its kill.
                ::alarm(10);
                PassJournal journal;
                std::vector<PassJournal::Record> records;
                std::uint32_t synced = 0;
                if (!journal.Open(path, records) || ::write(told[1], &synced, sizeof synced) != sizeof synced)
                    ::_exit(1);
                std::uint32_t next = records.empty() ? 1 : records.back().sequence + 1;
                for (std::uint32_t n = 0; n < 100000; ++n) {
                    std::span<unsigned char const> const body(pattern.data() + n % 8 * 1024,
                                                              n % 4 == 0 ? 65537 + n % 9000 : 4000 + n * 2741 % 60000);
                    if (!journal.Append(body))
                        ::_exit(1);
                    // A cut back is told before it is made.
                    synced = std::filesystem::file_size(path) > (4 << 20) ? 0 : next;
                    ++next;
                    (void)!::write(told[1], &synced, sizeof synced);
                    if (synced == 0 && !journal.Clear())
                        ::_exit(1);
                }
                ::_exit(0);
            }
            ::close(told[1]);
            pollfd started{told[0], POLLIN, 0};
            ASSERT_EQ(::poll(&started, 1, 10000), 1);
            ::usleep(cycle * 997 % 3000);
            ::kill(writer, SIGKILL);
            int status = 0;
            ASSERT_EQ(::waitpid(writer, &status, 0), writer);
            ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed or ended before its kill";
            std::uint32_t synced = 0;
            for (std::uint32_t one = 0; ::read(told[0], &one, sizeof one) == sizeof one;)
                synced = one;
            ::close(told[0]);

            std::string const bytes = testsupport::TempDir::ReadFile(path);
            std::vector<PassJournal::Damage> damage;
            std::size_t end = 0;
            std::vector<PassJournal::Record> const records = PassJournal::Parse(
                std::span<unsigned char const>(reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size()),
                damage, end);
            SCOPED_TRACE("cycle " + std::to_string(cycle) + ", " + std::to_string(bytes.size()) + " bytes");
            EXPECT_EQ(PassJournal::LostText(damage), "");
            for (std::size_t i = 1; i < records.size(); ++i)
                EXPECT_EQ(records[i].sequence, records[i - 1].sequence + 1);
            // The record told last, and one written before it was told, or
            // the one after, whole before its sync.
            if (synced != 0) {
                ASSERT_FALSE(records.empty());
                EXPECT_GE(records.back().sequence, synced);
                EXPECT_LE(records.back().sequence, synced + 2);
            }
            stopped += end != bytes.size();
            headed += end + 12 <= bytes.size() && bytes.substr(end, 12) != std::string(12, '\0');
        }
        std::printf("%u of %u kills stopped an append, %u of them after its head's write\n", stopped, cycles, headed);
        EXPECT_GT(stopped, 0u);
    });
    if (!error.empty())
        GTEST_SKIP() << "no mount namespace: " << error;
}

// A body goes to the file as its writer makes it, in pieces small and past
// a block, and stands as the record of those bytes whole; a writer that
// throws leaves the file as it was, and the next record follows the last.
TEST(PassJournalTest, ABodyWrittenAsItIsMadeIsTheRecordOfItsBytes)
{
    testsupport::TempDir dir;
    std::string const path = dir / ".journal.z3";
    PassJournalBytes large(200 * 1024);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<unsigned char>(i * 7 + i / 251);
    PassJournalBytes body{0, 0, 0, 42};
    body.insert(body.end(), large.begin(), large.end());
    body.insert(body.end(), {'e', 'n', 'd'});
    PassJournal journal;
    std::vector<PassJournal::Record> records;
    ASSERT_TRUE(journal.Open(path, records));
    ASSERT_TRUE(journal.Append(Body("first")));
    ASSERT_TRUE(journal.Append([&](qor::ostream& stream) {
        stream << std::uint32_t(42);
        stream.write(large.data(), static_cast<unsigned>(large.size()));
        for (char c : std::string("end"))
            stream << c;
    }));
    std::string const whole = testsupport::TempDir::ReadFile(path);
    PassJournalBytes const first = PassJournal::Frame(1, Body("first"));
    PassJournalBytes const second = PassJournal::Frame(2, body);
    EXPECT_EQ(whole, std::string(first.begin(), first.end()) + std::string(second.begin(), second.end()));

    EXPECT_THROW((void)journal.Append([](qor::ostream& stream) {
        stream.write("partial", 7);
        throw qor::runtime(L"no more");
    }),
                 qor::exception);
    EXPECT_EQ(testsupport::TempDir::ReadFile(path), whole);
    // So does one whose form fails.
    EXPECT_THROW((void)journal.Append([](qor::ostream& stream) {
        stream.write("partial", 7);
        stream.setofail(L"no form");
    }),
                 qor::stream_failure);
    EXPECT_EQ(testsupport::TempDir::ReadFile(path), whole);
    ASSERT_TRUE(journal.Append(Body("third")));
    ASSERT_TRUE(journal.Open(path, records));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].body, body);
    EXPECT_EQ(records[2].sequence, 3u);
}

// Bodies on either side of the size that goes out in one write with its
// head, made whole or in small pieces, give the same bytes as one record
// framed whole, after one another in one file.
TEST(PassJournalTest, ABodyOfAnySizeAroundABlockIsFramedAsAWholeRecord)
{
    testsupport::TempDir dir;
    PassJournal journal;
    std::vector<PassJournal::Record> records;
    ASSERT_TRUE(journal.Open(dir / ".journal.z3", records));
    std::string const path = journal.GetPath();
    std::string expected;
    std::uint32_t sequence = 1;
    for (std::size_t const size : {std::size_t(0), std::size_t(1), std::size_t(65535), std::size_t(65536),
                                   std::size_t(65537), std::size_t(2 * 65536 + 5)}) {
        PassJournalBytes body(size);
        for (std::size_t i = 0; i < size; ++i)
            body[i] = static_cast<unsigned char>(i * 13 + size);
        for (std::size_t const piece : {size, std::size_t(1000)}) {
            SCOPED_TRACE("body of " + std::to_string(size) + " in pieces of " + std::to_string(piece));
            ASSERT_TRUE(journal.Append([&](qor::ostream& stream) {
                for (std::size_t at = 0; at < size; at += piece)
                    stream.write(body.data() + at, static_cast<unsigned>(std::min(piece, size - at)));
            }));
            PassJournalBytes const framed = PassJournal::Frame(sequence++, body);
            expected.append(framed.begin(), framed.end());
            EXPECT_EQ(testsupport::TempDir::ReadFile(path), expected);
        }
    }
    ASSERT_TRUE(journal.Open(path, records));
    EXPECT_EQ(records.size(), 12u);
}

// A record that a full or read-only disk refused leaves nothing in the
// file, so that no commit answered as failed comes back at the next open;
// the journal writes again once the disk takes it.
TEST(PassJournalTest, AWriteTheDiskRefusesLeavesTheFileAsItWasAndTheNextOneMayStand)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a tmpfs in a namespace of its own";
    testsupport::TempDir dir;
    std::string const mount = dir / "disk";
    std::filesystem::create_directory(mount);
    std::string const path = mount + "/.journal.z3";
    std::string const error = testsupport::RunOnTmpfs(mount, 64 * 1024, [&] {
        PassJournal journal;
        std::vector<PassJournal::Record> records;
        ASSERT_TRUE(journal.Open(path, records));
        ASSERT_TRUE(journal.Append(Body("kept")));
        std::uintmax_t const size = std::filesystem::file_size(path);

        Comm::StoreResult const full = journal.Append(PassJournalBytes(256 * 1024, 'x'));
        EXPECT_EQ(full.GetKind(), Comm::StoreResult::Kind::IoError);
        EXPECT_EQ(full.GetError(), ENOSPC);
        EXPECT_EQ(full.GetPath(), path);
        EXPECT_EQ(std::filesystem::file_size(path), size);
        ASSERT_TRUE(journal.Append(Body("fits")));

        ASSERT_EQ(testsupport::RemountTmpfs(mount, true), 0);
        Comm::StoreResult const readOnly = journal.Append(Body("refused"));
        EXPECT_EQ(readOnly.GetError(), EROFS);
        ASSERT_EQ(testsupport::RemountTmpfs(mount, false), 0);
        ASSERT_TRUE(journal.Append(Body("again")));

        PassJournal reopened;
        ASSERT_TRUE(reopened.Open(path, records));
        EXPECT_EQ(Bodies(records), (std::vector<std::string>{"kept", "fits", "again"}));
    });
    if (!error.empty())
        GTEST_SKIP() << "no mount namespace: " << error;
}

} // namespace
} // namespace storetest
