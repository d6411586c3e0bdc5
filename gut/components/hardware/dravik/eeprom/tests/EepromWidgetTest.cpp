#include "dravik/eeprom/EepromWidget.h"

#include "dravik/device/WidgetClasses.h"
#include "dravik/manager/WidgetManager.h"
#include "testsupport/usb/DeviceSimulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using Hardware::EepromWidget;
using Hardware::GUID_DEVINTERFACE_QVXUMEED;
using Hardware::WidgetManager;
using Hardware::WidgetMapData;

namespace Request = Hardware::EepromRequest;

namespace {

using Bytes = std::vector<std::uint8_t>;

class EepromWidgetTest : public testing::Test {
protected:
    EepromWidgetTest()
    {
        sim.DefineRequest(Request::ReadContents, 0, 16);
        sim.DefineRequest(Request::BurnContents, 8, 0);
        sim.DefineRequest(Request::MemoryTestResult, 0, 4);
        sim.DefineRequest(Request::Renumerate, 0, 0);
        std::iota(contents.begin(), contents.end(), 0x40);
        node.SetAnswer(Request::ReadContents, contents);
    }

    EepromWidget Widget()
    {
        for (WidgetMapData const& open : WidgetManager::GetClassMapData(&GUID_DEVINTERFACE_QVXUMEED))
            return EepromWidget(open);
        return EepromWidget();
    }

    Bytes contents = Bytes(16);
    testsupport::DeviceSimulator sim;
    testsupport::SimulatedNode& node = sim.Plug(&GUID_DEVINTERFACE_QVXUMEED, 0);
};

TEST_F(EepromWidgetTest, ContentsReadWithTheDefaultBufferAreWhatVerifyComparesSixteenBytesOf)
{
    EepromWidget widget = Widget();
    ASSERT_TRUE(widget.ReadContents(0, nullptr));
    Bytes candidate = contents;
    candidate.resize(32, 0xEE); // beyond the kept 16 bytes, nothing counts
    EXPECT_TRUE(widget.VerifyEeprom(32, candidate.data()));
    EXPECT_TRUE(widget.VerifyEeprom(4, candidate.data()));
    candidate[15] ^= 1;
    EXPECT_FALSE(widget.VerifyEeprom(32, candidate.data()));
    EXPECT_TRUE(widget.VerifyEeprom(15, candidate.data()));
    EXPECT_FALSE(widget.VerifyEeprom(16, nullptr));
}

TEST_F(EepromWidgetTest, AReadIntoTheCallersBufferLeavesTheKeptContents)
{
    EepromWidget widget = Widget();
    Bytes buffer(16, 0);
    ASSERT_TRUE(widget.ReadContents(static_cast<unsigned int>(buffer.size()), buffer.data()));
    EXPECT_EQ(buffer, contents);
    EXPECT_TRUE(widget.VerifyEeprom(16, Bytes(16, 0).data()));
    // The request got the caller's buffer itself.
    EXPECT_EQ(node.Requests().back().argument, buffer.data());
    node.FailRequest(Request::ReadContents, EIO);
    EXPECT_FALSE(widget.ReadContents(static_cast<unsigned int>(buffer.size()), buffer.data()));
}

TEST_F(EepromWidgetTest, BurnSendsTheBytesAndRenumerateItsRequest)
{
    EepromWidget widget = Widget();
    Bytes data{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(widget.BurnContents(static_cast<unsigned int>(data.size()), data.data()));
    EXPECT_EQ(node.Requests().back().input, data);
    EXPECT_FALSE(widget.BurnContents(0, data.data()));
    EXPECT_FALSE(widget.BurnContents(8, nullptr));
    EXPECT_EQ(node.CountRequests(Request::BurnContents), 1u);
    EXPECT_TRUE(widget.Renumerate());
    EXPECT_EQ(node.CountRequests(Request::Renumerate), 1u);
}

TEST_F(EepromWidgetTest, TheMemoryTestPassesOnlyOnZeroAndAFailedReadLeavesTheFlag)
{
    EepromWidget widget = Widget();
    struct Case {
        Bytes answer;
        bool passed;
    };
    for (Case const& c : {Case{{0, 0, 0, 0}, true}, Case{{1, 0, 0, 0}, false}, Case{{0, 0, 0, 0x80}, false}}) {
        node.SetAnswer(Request::MemoryTestResult, c.answer);
        bool passed = !c.passed;
        EXPECT_TRUE(widget.GetMemoryTestResult(&passed));
        EXPECT_EQ(passed, c.passed);
    }
    node.FailRequest(Request::MemoryTestResult, EIO);
    for (bool const before : {true, false}) {
        bool passed = before;
        EXPECT_FALSE(widget.GetMemoryTestResult(&passed));
        EXPECT_EQ(passed, before);
    }
}

} // namespace
