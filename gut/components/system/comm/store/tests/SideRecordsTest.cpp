/*
 * Checks how a reference to a side record is encoded, and how the file it names is written, read,
 * listed and removed. The file tests run on real files in a temporary directory: the fixture
 * writes a body under a number and hands back the reference filled in by that write, which the
 * test then passes to Read. Read's answer depends on the whole reference, so a test can keep an
 * old one or alter a copy to get Damaged or Missing.
 */
#include "system/comm/store/comm_side_records.h"

#include "system/qorlib/stream.h"

#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace storetest {
namespace {

using Comm::SideRecords::Found;
using Bytes = std::vector<unsigned char>;

TEST(SideRecordsTest, AReferenceReadsBackAndNoOtherBodyReadsAsOne)
{
    Comm::SideRecords::Reference const reference{7, 0x01020304, 0xA1B2C3D4};
    Bytes const body = Comm::SideRecords::EncodeReference(reference);
    // Eight marker bytes come first, then number, length and crc in four bytes each, high byte
    // first: 0x01020304 becomes 1, 2, 3, 4, for 20 bytes in all.
    EXPECT_EQ(body,
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 7, 1, 2, 3, 4, 0xA1, 0xB2, 0xC3, 0xD4}));
    Comm::SideRecords::Reference read;
    ASSERT_TRUE(Comm::SideRecords::DecodeReference(body, read));
    EXPECT_EQ(read.number, 7u);
    EXPECT_EQ(read.length, 0x01020304u);
    EXPECT_EQ(read.crc, 0xA1B2C3D4u);

    Bytes longer = body;
    longer.push_back(0);
    // The first three fail by length: 0, 19 and 21 bytes. The last two have the right 20 bytes and
    // each matches one half of the marker, so both halves must be compared.
    Bytes const cases[] = {
        {},
        Bytes(body.begin(), body.end() - 1),
        longer,
        // A commit of no arrays, then id pairs.
        {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 0, 0, 7, 1, 2, 3, 4, 0xA1, 0xB2, 0xC3, 0xD4},
        // An array's section first.
        {0, 0, 0, 17, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 7, 1, 2, 3, 4, 0xA1, 0xB2, 0xC3, 0xD4},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_FALSE(Comm::SideRecords::DecodeReference(cases[i], read)) << i;
}

class SideRecordsFileTest : public ::testing::Test {
protected:
    Comm::SideRecords::Reference Write(std::uint32_t number, Bytes const& body)
    {
        Comm::SideRecords::Reference reference;
        // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(Comm::SideRecords::Write(
            m_journal, number,
            [&](qor::ostream& stream) { stream.write(body.data(), static_cast<unsigned>(body.size())); }, reference));
        return reference;
    }

    // Declared before m_journal, whose initializer uses it; members are initialized in declaration
    // order.
    testsupport::TempDir m_dir;
    std::string const m_journal = m_dir / ".journal.z3";
};

// Each file holds the one body it was written with; a file that is not
// there, another one under its name, or one with a byte changed is told.
TEST_F(SideRecordsFileTest, AFileGivesBackTheBodyItsReferenceNamesAndTellsWhatElseItFinds)
{
    Bytes const body(300000, 0x42);
    Comm::SideRecords::Reference const first = Write(3, body);
    EXPECT_EQ(first.number, 3u);
    EXPECT_EQ(first.length, body.size());
    EXPECT_EQ(Comm::SideRecords::PathOf(m_journal, 3), m_journal + ".large.3");
    Bytes read;
    EXPECT_EQ(Comm::SideRecords::Read(m_journal, first, read), Found::Whole);
    EXPECT_EQ(read, body);

    // Written again under the same number: the old bytes are gone.
    Comm::SideRecords::Reference const second = Write(3, Bytes(10, 0x43));
    // The number still matches, but the first reference tells of 300000 bytes and the file now
    // holds 10.
    EXPECT_EQ(Comm::SideRecords::Read(m_journal, first, read), Found::Damaged);
    EXPECT_EQ(Comm::SideRecords::Read(m_journal, second, read), Found::Whole);
    EXPECT_EQ(read, Bytes(10, 0x43));

    Comm::SideRecords::Reference const third = Write(12, body);
    {
        // Opening with in and out keeps the contents, where out alone would truncate them. The
        // block closes the stream, so the changed byte is written before Read runs; the length
        // stays the same.
        std::fstream bytes(Comm::SideRecords::PathOf(m_journal, 12), std::ios::in | std::ios::out | std::ios::binary);
        bytes.seekp(5000);
        bytes.put('\x41');
    }
    EXPECT_EQ(Comm::SideRecords::Read(m_journal, third, read), Found::Damaged);
    Comm::SideRecords::Reference missing = second;
    missing.number = 4;
    EXPECT_EQ(Comm::SideRecords::Read(m_journal, missing, read), Found::Missing);

    // The copy aside and other names are no file of the journal's.
    std::ofstream(m_journal + ".large.12.damaged") << "x";
    std::ofstream(m_journal + ".large.x") << "x";
    std::ofstream(m_dir / ".ids.z3.large.5") << "x";
    // Sorted so that the check doesn't depend on the order in which names are found.
    std::vector<std::uint32_t> numbers = Comm::SideRecords::Numbers(m_journal);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{3, 12}));
    Comm::SideRecords::Remove(m_journal, 3);
    // Number 4 has no file; removing it must leave 12 in place.
    Comm::SideRecords::Remove(m_journal, 4);
    EXPECT_EQ(Comm::SideRecords::Numbers(m_journal), std::vector<std::uint32_t>{12});
}

// A writer that throws leaves no file behind.
TEST_F(SideRecordsFileTest, AWriterThatThrowsLeavesNoFile)
{
    Comm::SideRecords::Reference reference;
    EXPECT_THROW(static_cast<void>(Comm::SideRecords::Write(
                     m_journal, 1, [](qor::ostream&) { throw std::runtime_error("cut"); }, reference)),
                 std::runtime_error);
    EXPECT_TRUE(Comm::SideRecords::Numbers(m_journal).empty());
}

} // namespace
} // namespace storetest
