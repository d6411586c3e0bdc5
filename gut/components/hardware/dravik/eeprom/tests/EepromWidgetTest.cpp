/*
 * Runs the EEPROM widget against a simulated device node that holds the bytes 0x40 to 0x4F. Each
 * test gets its widget through the manager's class list, calls it, and then checks the result.
 * Where it matters that a request was or was not sent, the test also looks at what the node
 * recorded. Answers and failures are set on the node, so a test can change what the device says
 * between two calls on the same widget.
 */
#include "hardware/dravik/eeprom/EepromWidget.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

using Hardware::EepromWidget;
using Hardware::GUID_DEVINTERFACE_QVXUMEED;
using Hardware::WidgetManager;
using Hardware::WidgetMapData;

namespace EepromRequests = Hardware::EepromRequest;

namespace {

using Bytes = std::vector<std::uint8_t>;

class EepromWidgetTest : public testing::Test {
protected:
    EepromWidgetTest()
    {
        // The two numbers are the bytes sent to the device and the bytes it returns: a read
        // returns 16, a burn sends 16, the memory test answers with 4.
        sim.DefineRequest(EepromRequests::ReadContents, 0, 16);
        sim.DefineRequest(EepromRequests::BurnContents, 16, 0);
        sim.DefineRequest(EepromRequests::MemoryTestResult, 0, 4);
        sim.DefineRequest(EepromRequests::Renumerate, 0, 0);
        std::iota(contents.begin(), contents.end(), 0x40);
        // The fill comes first, so the node answers with the same bytes the tests later compare
        // with.
        node.SetAnswer(EepromRequests::ReadContents, contents);
    }

    EepromWidget Widget()
    {
        // The loop returns on its first pass, which picks the first open node of the class; with
        // no node open the default-built widget is returned.
        for (WidgetMapData const& open : WidgetManager::GetClassMapData(&GUID_DEVINTERFACE_QVXUMEED))
            return EepromWidget(open);
        return EepromWidget();
    }

    Bytes contents = Bytes(16);
    testsupport::DeviceSimulator sim;
    // Must stay below sim: members are built in declaration order and this initializer plugs the
    // node into sim.
    testsupport::SimulatedNode& node = sim.Plug(&GUID_DEVINTERFACE_QVXUMEED, 0);
};

TEST_F(EepromWidgetTest, ContentsReadWithTheDefaultBufferAreWhatVerifyComparesSixteenBytesOf)
{
    EepromWidget widget = Widget();
    // With no caller buffer the bytes read stay in the widget, and the VerifyEeprom calls below
    // compare against them.
    ASSERT_TRUE(widget.ReadContents(0, nullptr));
    Bytes candidate = contents;
    candidate.resize(32, 0xEE); // beyond the kept 16 bytes, nothing counts
    EXPECT_TRUE(widget.VerifyEeprom(32, candidate.data()));
    EXPECT_TRUE(widget.VerifyEeprom(4, candidate.data()));
    // Changes only the last kept byte. Length 32 still compares byte 15 and fails, while length 15
    // stops at byte 14 and passes.
    candidate[15] ^= 1;
    EXPECT_FALSE(widget.VerifyEeprom(32, candidate.data()));
    EXPECT_TRUE(widget.VerifyEeprom(15, candidate.data()));
    EXPECT_FALSE(widget.VerifyEeprom(16, nullptr));
}

TEST_F(EepromWidgetTest, AReadFillsOnlyTheCallersLengthAndLeavesTheKeptContents)
{
    EepromWidget widget = Widget();
    struct Case {
        unsigned int length;
        bool read;
    };
    for (Case const& c :
         {Case{1, true}, Case{4, true}, Case{15, true}, Case{16, true}, Case{17, false}, Case{64, false}}) {
        SCOPED_TRACE(c.length);
        // A guard after the caller's bytes shows a driver record written past them.
        Bytes buffer(c.length + 8, 0xEE);
        EXPECT_EQ(widget.ReadContents(c.length, buffer.data()), c.read);
        Bytes expected(c.length + 8, 0xEE);
        if (c.read)
            std::copy_n(contents.begin(), c.length, expected.begin());
        // For length 4 this expects 40 41 42 43 and then eight guard bytes of EE; for a refused
        // length the whole buffer must still be EE.
        EXPECT_EQ(buffer, expected);
    }
    // Lengths 1, 4, 15 and 16 reach the device; 17 and 64 are refused without a request.
    EXPECT_EQ(node.CountRequests(EepromRequests::ReadContents), 4u);
    // Reads into a caller's buffer do not touch the kept contents, which are still the zeros this
    // widget started with.
    EXPECT_TRUE(widget.VerifyEeprom(16, Bytes(16, 0).data()));
    node.FailRequest(EepromRequests::ReadContents, EIO);
    Bytes buffer(4, 0xEE);
    EXPECT_FALSE(widget.ReadContents(4, buffer.data()));
    EXPECT_EQ(buffer, Bytes(4, 0xEE));
}

TEST_F(EepromWidgetTest, BurnSendsAWholeRecordKeepingTheDevicesBytesAfterTheCallers)
{
    EepromWidget widget = Widget();
    Bytes full(16);
    std::iota(full.begin(), full.end(), 1);
    EXPECT_TRUE(widget.BurnContents(16, full.data()));
    EXPECT_EQ(node.Requests().back().input, full);
    // A full record replaces every byte, so nothing has to be read from the device first.
    EXPECT_EQ(node.CountRequests(EepromRequests::ReadContents), 0u);

    Bytes shorter{1, 2, 3, 4, 5, 6, 7, 8}; // exactly the caller's bytes: a read past them is caught
    EXPECT_TRUE(widget.BurnContents(8, shorter.data()));
    Bytes burnt = shorter;
    for (auto rest = contents.begin() + 8; rest != contents.end(); ++rest)
        burnt.push_back(*rest);
    // The record is 1 to 8 from the caller, then 0x48 to 0x4F from the device, fetched by the one
    // read counted below.
    EXPECT_EQ(node.Requests().back().input, burnt);
    EXPECT_EQ(node.CountRequests(EepromRequests::ReadContents), 1u);

    Bytes longer(17, 1);
    EXPECT_FALSE(widget.BurnContents(17, longer.data()));
    EXPECT_FALSE(widget.BurnContents(0, shorter.data()));
    EXPECT_FALSE(widget.BurnContents(8, nullptr));
    // A short burn depends on reading the device's bytes, so when that read fails nothing may be
    // burnt. The count of 2 below covers just the full and the short burn above.
    node.FailRequest(EepromRequests::ReadContents, EIO);
    EXPECT_FALSE(widget.BurnContents(8, shorter.data()));
    EXPECT_EQ(node.CountRequests(EepromRequests::BurnContents), 2u);
    EXPECT_TRUE(widget.Renumerate());
    EXPECT_EQ(node.CountRequests(EepromRequests::Renumerate), 1u);
}

TEST_F(EepromWidgetTest, TheMemoryTestPassesOnlyOnZeroAndAFailedReadLeavesTheFlag)
{
    EepromWidget widget = Widget();
    struct Case {
        Bytes answer;
        bool passed;
    };
    // The 0x80 in the last byte shows that the whole 4-byte answer counts, not just its first
    // byte.
    for (Case const& c : {Case{{0, 0, 0, 0}, true}, Case{{1, 0, 0, 0}, false}, Case{{0, 0, 0, 0x80}, false}}) {
        node.SetAnswer(EepromRequests::MemoryTestResult, c.answer);
        // Starts as the opposite of the expected result, so a call that succeeds without writing
        // the flag is caught.
        bool passed = !c.passed;
        EXPECT_TRUE(widget.GetMemoryTestResult(&passed));
        EXPECT_EQ(passed, c.passed);
    }
    node.FailRequest(EepromRequests::MemoryTestResult, EIO);
    // Both starting values are tried, because a failed call that wrote a fixed value would go
    // unnoticed with one of them.
    for (bool const before : {true, false}) {
        bool passed = before;
        EXPECT_FALSE(widget.GetMemoryTestResult(&passed));
        EXPECT_EQ(passed, before);
    }
}

} // namespace
