// The USB outputs on the project's USB device simulator, under the real
// widget manager: the outputs on ports of one interface share its widget,
// and follow it as it is unplugged and plugged back.

#include "playback/merrow/dmx/DmxOutputUsb.h"

#include "playback/merrow/dmx/tests/DmxNodeShow.h"
#include "playback/merrow/tests/EngineFixture.h"

#include "hardware/dravik/device/PanelDriver.h"
#include "hardware/dravik/device/WidgetClasses.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using pb::Dmx::OutputUsb;
namespace DmxRequests = Hardware::DmxRequest;

// Goes to AddBox and to every output alike, which ties the outputs to the box whose space time and
// device maps the fixture sets.
constexpr std::uint32_t UsbNode = 8;
constexpr std::uint16_t FourPorts = 17;
constexpr std::uint32_t Serial = 77;
// Set on the box and expected back as the last byte of each timing request the tests look at.
constexpr unsigned int SpaceTime = 0x14;

// The two outputs' ids differ only in the port. Product and serial must equal what Plug announces,
// or the output does not take the device.
PhysicalDevice::Id WidgetPort(std::uint16_t port, std::uint32_t serial = Serial)
{
    return PhysicalDevice::Id(PhysicalDevice::DmxUsbExternal, Hardware::PanelVendorId, FourPorts, serial, port);
}

class DmxOutputUsbTest : public ::testing::Test {
protected:
    // The two numbers of DefineRequest are the input and the output length: the read takes nothing
    // and returns a record, the writes the reverse. Universe 1 is mapped to port 0 and universe 2
    // to port 1, so port 1 carries the last universe; the trigger port of 1 in the tests rests on
    // this. The maps and the space time are in place before the show opens.
    DmxOutputUsbTest()
    {
        sim.DefineRequest(DmxRequests::ReadPortModes, 0, DmxRequests::PortModeRecordSize);
        sim.DefineRequest(DmxRequests::WritePortModes, DmxRequests::PortModeRecordSize, 0);
        sim.DefineRequest(DmxRequests::SetLeds, DmxRequests::LedRecordSize, 0);
        sim.DefineRequest(DmxRequests::SetTiming, DmxRequests::TimingSize, 0);
        Lumadex::OutputBox5200& box = show.AddBox(UsbNode, 2);
        box.SetSpaceTime(SpaceTime);
        box.GetDeviceIdMap().Map(VirtualDevice::Id(VirtualDevice::DMX, 1), WidgetPort(0));
        box.GetDeviceIdMap().Map(VirtualDevice::Id(VirtualDevice::DMX, 2), WidgetPort(1));
        show.Open();
    }

    // With the default serial the node matches WidgetPort's default; any other serial makes a
    // device of the same product that the outputs must leave alone.
    testsupport::SimulatedNode& Plug(std::uint32_t serial = Serial)
    {
        testsupport::SimulatedNode& node =
            sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMDMXD, 0, testsupport::DeviceIdentity{FourPorts, serial, {}});
        node.SetAnswer(DmxRequests::ReadPortModes, {4, 0, 0, 0, 0});
        return node;
    }

    // Keeps the order in which the node got the requests, so back() is the latest one of that
    // code.
    static std::vector<std::vector<std::uint8_t>> Sent(testsupport::SimulatedNode const& node, std::uint32_t code)
    {
        std::vector<std::vector<std::uint8_t>> sent;
        for (testsupport::DeviceRequest const& request : node.Requests())
            if (request.code == code)
                sent.push_back(request.input);
        return sent;
    }

    // Channel i gets first + i, cut to a byte: from 1, channel 254 holds 255 and channel 255 wraps
    // to 0. The source number and the slot number have to agree, here both 1.
    static void Levels(pb::Dmx::Buffer& buffer, std::uint32_t count, std::uint8_t first)
    {
        for (std::uint32_t i = 0; i < count; ++i) {
            buffer.m_channels[i].m_source = 1;
            buffer.m_channels[i].SetSlot(1, static_cast<std::uint8_t>(first + i));
            buffer.Use(i);
        }
    }

    // All outputs refresh before the first one transmits, because the trigger port's Transmit
    // writes the levels of every port. A port refreshed after that write would go out a frame
    // late.
    static void Frame(std::vector<OutputUsb*> const& outputs)
    {
        for (OutputUsb* o : outputs)
            o->Refresh();
        for (OutputUsb* o : outputs)
            o->Transmit();
    }

    // Members are built in this order and destroyed in reverse, so the clocks outlive the show and
    // the simulator. The outputs are locals of the tests and are gone before all three.
    merrowtest::EngineClocks clocks{1000, 50000};
    dmxtest::NodeShow show;
    testsupport::DeviceSimulator sim;
};

TEST_F(DmxOutputUsbTest, PortsOfOneWidgetShareItAndTheLastUniverseTriggersTheFrame)
{
    // Plugged before the outputs exist, so they must have the widget as soon as they are
    // constructed, without polling.
    testsupport::SimulatedNode& node = Plug();
    pb::Dmx::Buffer first, second;
    Levels(first, 512, 1);
    Levels(second, 3, 100);
    auto zero = std::make_unique<OutputUsb>(UsbNode, WidgetPort(0), first);
    auto one = std::make_unique<OutputUsb>(UsbNode, WidgetPort(1), second);
    ASSERT_TRUE(zero->HasWidget());
    EXPECT_EQ(zero->GetWidget().get(), one->GetWidget().get()) << "one widget for both ports";
    EXPECT_EQ(OutputUsb::MappedWidgetCount(), 1u);
    EXPECT_EQ(zero->GetWidget()->GetTriggerPort(), 1) << "the port of the last universe";
    std::vector<std::vector<std::uint8_t>> const timings = Sent(node, DmxRequests::SetTiming);
    ASSERT_FALSE(timings.empty());
    // Only the last timing is compared, since the number sent while the ports join is left open.
    EXPECT_EQ(timings.back(), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, SpaceTime}));
    EXPECT_EQ(Sent(node, DmxRequests::WritePortModes).size(), 2u) << "each output's port into output mode";

    // One write a frame, when the trigger port is written, with every port.
    Frame({zero.get(), one.get()});
    // 2048 bytes are four ports of 512 channels, port n starting at 512 * n. The second buffer's
    // 100, 101 and 102 therefore lie at 512 to 514, and 515 is the first channel it left unset.
    std::vector<std::uint8_t> const written = node.ReadOutput(2048);
    ASSERT_EQ(written.size(), 2048u);
    EXPECT_EQ(written[0], 1);
    // Channel 511 holds 1 + 511 = 512, which is 0 as a byte.
    EXPECT_EQ(written[511], static_cast<std::uint8_t>(512));
    EXPECT_EQ(written[512], 100);
    EXPECT_EQ(written[514], 102);
    EXPECT_EQ(written[515], 0) << "the short port is filled with zeros";
    EXPECT_TRUE(zero->IsTransmitting());
    EXPECT_TRUE(one->IsTransmitting());

    // Sync sends the timing again; an output without widget changes nothing.
    std::size_t const before = node.CountRequests(DmxRequests::SetTiming);
    zero->Sync();
    EXPECT_EQ(node.CountRequests(DmxRequests::SetTiming), before + 1);

    // The outputs are released one at a time to show that the widget stays mapped until its last
    // user goes.
    zero.reset();
    EXPECT_EQ(OutputUsb::MappedWidgetCount(), 1u) << "the second output still uses it";
    one.reset();
    EXPECT_EQ(OutputUsb::MappedWidgetCount(), 0u);
}

TEST_F(DmxOutputUsbTest, AnotherSerialIsIgnoredAndAnAbsentDeviceIsWaitedFor)
{
    Plug(Serial + 1);
    pb::Dmx::Buffer buffer;
    Levels(buffer, 4, 1);
    testsupport::ScopedLogRecorder log;
    OutputUsb output(UsbNode, WidgetPort(0), buffer);
    EXPECT_FALSE(output.HasWidget()) << "not our serial number";
    EXPECT_EQ(OutputUsb::MappedWidgetCount(), 0u);
    bool warned = false;
    // rfind with position 0 can match only at the start, so this tests for a prefix without
    // searching the whole text.
    for (std::string const& text : log->Texts())
        warned |= text.rfind("Cannot locate device for ID ", 0) == 0;
    EXPECT_TRUE(warned);
    // With no widget all three calls must do no harm and leave the output not transmitting.
    output.Sync();
    output.Refresh();
    output.Transmit();
    EXPECT_FALSE(output.IsTransmitting());
}

TEST_F(DmxOutputUsbTest, AReplugIsTakenAgainWithModeTriggerAndTiming)
{
    pb::Dmx::Buffer first, second;
    Levels(first, 2, 1);
    Levels(second, 2, 50);
    OutputUsb zero(UsbNode, WidgetPort(0), first);
    OutputUsb one(UsbNode, WidgetPort(1), second);
    EXPECT_FALSE(zero.HasWidget());
    testsupport::SimulatedNode& node = Plug();
    // No frame runs in this poll: a device plugged in after the outputs were built must reach them
    // without Refresh or Transmit being called.
    ASSERT_TRUE(testsupport::Eventually([&] { return zero.HasWidget() && one.HasWidget(); }, 5000, 10));
    EXPECT_EQ(zero.GetWidget().get(), one.GetWidget().get());
    // Frames go on while the device leaves and comes back.
    node.Unplug();
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            Frame({&zero, &one});
            return !zero.HasWidget() && !one.HasWidget();
        },
        5000, 10));
    EXPECT_EQ(OutputUsb::MappedWidgetCount(), 0u);
    // The loop's last write may have gone out just before the device left;
    // the first frame without it is the one that stops transmitting.
    Frame({&zero, &one});
    EXPECT_FALSE(zero.IsTransmitting());

    testsupport::SimulatedNode& back = Plug();
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            Frame({&zero, &one});
            return zero.HasWidget() && one.HasWidget();
        },
        5000, 10));
    EXPECT_EQ(zero.GetWidget()->GetTriggerPort(), 1);
    EXPECT_EQ(Sent(back, DmxRequests::SetTiming).back(), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, SpaceTime}));
    EXPECT_FALSE(Sent(back, DmxRequests::WritePortModes).empty()) << "output mode set anew";
    // The buffers never change, so it does not matter which frame since the replug the read
    // returns: each has 1 at channel 0 of port 0 and 50 at channel 0 of port 1.
    Frame({&zero, &one});
    std::vector<std::uint8_t> const written = back.ReadOutput(2048);
    ASSERT_EQ(written.size(), 2048u);
    EXPECT_EQ(written[0], 1);
    EXPECT_EQ(written[512], 50);
}

TEST_F(DmxOutputUsbTest, AFailingWriteClearsTransmittingWithOneErrorASecond)
{
    testsupport::SimulatedNode& node = Plug();
    pb::Dmx::Buffer buffer;
    Levels(buffer, 4, 1);
    OutputUsb zero(UsbNode, WidgetPort(0), buffer);
    OutputUsb one(UsbNode, WidgetPort(1), buffer);
    Frame({&zero, &one});
    // Checked while the device still works, so that the false at the end shows a change and not a
    // state that was there from the start.
    EXPECT_TRUE(one.IsTransmitting());
    node.HangUp();
    // Lifts the log's own flood control, so the count below measures the limit that the write path
    // itself keeps.
    testsupport::ScopedNoFloodControl all;
    testsupport::ScopedLogRecorder log;
    for (std::uint32_t frame = 0; frame < 60; ++frame) {
        // Time runs from 1000 in steps of 25 to 1000 + 59 * 25 = 2475. Frame 40 falls on 2000, a
        // full second after the first error; a third would be due at 3000, which is not reached.
        clocks.local.Set(1000 + frame * 25);
        Frame({&zero, &one});
    }
    EXPECT_FALSE(one.IsTransmitting()) << "the trigger port's write failed";
    EXPECT_EQ(log->Count(Os::Log::Error, "DMX widget write failure"), 2u) << "at 1000 and at 2000";
}

} // namespace
