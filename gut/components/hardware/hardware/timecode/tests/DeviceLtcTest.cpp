/*
 * Checks the LTC timecode source on simulated device nodes. Raw reports written to a node are
 * taken up by the interface's reader thread, pass through DeviceLtc and end as frames in a
 * FrameRecorder. Each frame carries the position its interface holds in the list at that moment,
 * which shifts as interfaces are unplugged. Plugging, unplugging and reading happen on other
 * threads, so the tests wait for each effect before the next step. The last test calls the event
 * handlers directly, with an interface that was never plugged in.
 */
#include "hardware/hardware/timecode/timecode_device_ltc.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/ltc/LtcWidget.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "hardware/hardware/timecode/tests/FrameRecorder.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace Hardware;
using namespace Hardware::Timecode;
using testing::ElementsAre;
using testsupport::SimulatedNode;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Ids = std::vector<Device::Id>;

// How long a report may wait unread before the test takes it that nobody reads the node.
constexpr unsigned int UnreadMs = 300;

// Lays out the six bytes of a timecode report: tag, hours, minutes, seconds, frames and drop-frame
// mark. The numbers are plain binary, so 0x17 is 23 hours.
Bytes Report(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds, std::uint8_t frames,
             std::uint8_t dropFrame = 0)
{
    return {LtcWidget::TimecodeReportTag, hours, minutes, seconds, frames, dropFrame};
}

// The simulator belongs to the fixture, so it outlives the sources a test body creates on its
// nodes.
class DeviceLtcTest : public testing::Test {
protected:
    SimulatedNode& PlugLtc(int index) { return sim.Plug(&GUID_DEVINTERFACE_QVXUMLTCD, index); }

    // Asks the widget manager by path and interface class, so the answer does not depend on
    // whether a DeviceLtc is enabled.
    static bool IsOpen(SimulatedNode const& node)
    {
        return WidgetManager::IsOpen(WidgetMapData(node.WidePath().c_str(), &GUID_DEVINTERFACE_QVXUMLTCD));
    }

    testsupport::DeviceSimulator sim;
};

} // namespace

TEST_F(DeviceLtcTest, TimecodeReportsBecomeFramesOfTheirInterfaceWithTheDropFrameMark)
{
    SimulatedNode& node = PlugLtc(0);
    DeviceLtc ltc;
    FrameRecorder recorder(ltc);
    EXPECT_EQ(ltc.GetType(), TimecodeTypeLtc);
    EXPECT_FALSE(ltc.IsEnabled());
    EXPECT_FALSE(ltc.IsActive());

    ASSERT_TRUE(ltc.Enable());
    // An interface present at enabling is announced before Enable returns.
    EXPECT_EQ(recorder.Added(), (Ids{{&ltc, 0}}));
    EXPECT_TRUE(ltc.IsEnabled());
    EXPECT_TRUE(ltc.IsActive());
    EXPECT_EQ(ltc.GetWidget(0).GetPath(), qor::string<wchar_t>(node.WidePath().c_str()));
    // A position with no interface gives a widget whose class key is null. The unplugging test
    // relies on this to see when the list has shrunk.
    EXPECT_EQ(ltc.GetWidget(1).GetClassKey(), nullptr);
    // The reader starts on its own thread, so the reports wait until it reads the node.
    ASSERT_TRUE(node.WaitUntilRead());

    for (Bytes const& report : {Report(0x01, 0x02, 0x03, 0x04), Bytes{0x54, 0x01, 0x02, 0x03, 0x04}, // too short
                                Bytes{0x55, 0x01, 0x02, 0x03, 0x04, 0x00},                           // not timecode
                                Report(0x17, 0x3B, 0x3B, 0x1D, 0x01),
                                Bytes{0x54, 0x00, 0x00, 0x10, 0x02, 0x80, 0xEE, 0xEE}}) // any mark, tail ignored
        ASSERT_TRUE(node.Report(report));
    // Two of the five reports are to be dropped. They stand between good ones, so the third frame
    // shows that reading went on past them.
    ASSERT_TRUE(recorder.WaitFor(3));
    // 0x17, 0x3B, 0x3B, 0x1D reads as 23, 59, 59, 29. A mark other than zero, 0x01 as well as
    // 0x80, makes the frame drop-frame, which the text shows with semicolons.
    EXPECT_THAT(recorder.Texts(), ElementsAre("01:02:03:04", "23;59;59;29", "00;00;16;02"));
    for (FrameRecorder::Received const& received : recorder.Frames()) {
        EXPECT_EQ(received.id, (Device::Id{&ltc, 0}));
        EXPECT_NE(received.thread, std::this_thread::get_id()); // the interface's reader thread
    }
    EXPECT_FALSE(recorder.Frames()[0].frame.dropFrame);
    EXPECT_TRUE(recorder.Frames()[1].frame.dropFrame);
}

TEST_F(DeviceLtcTest, InterfacesComeAndGoAsSubDevicesNumberedByTheirPosition)
{
    DeviceLtc ltc;
    FrameRecorder recorder(ltc);
    ASSERT_TRUE(ltc.Enable());
    // Enabled but not active, since no interface is present yet.
    EXPECT_FALSE(ltc.IsActive());
    EXPECT_TRUE(recorder.Added().empty());

    SimulatedNode& first = PlugLtc(0);
    // Waiting here before the next node is plugged in fixes the order of the positions.
    ASSERT_TRUE(recorder.WaitForDevices(1, 0));
    SimulatedNode& second = PlugLtc(1);
    ASSERT_TRUE(recorder.WaitForDevices(2, 0));
    EXPECT_EQ(recorder.Added(), (Ids{{&ltc, 0}, {&ltc, 1}}));
    EXPECT_TRUE(ltc.IsActive());
    ASSERT_TRUE(second.WaitUntilRead());
    ASSERT_TRUE(second.Report(Report(0, 0, 1, 0)));
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_EQ(recorder.Frames()[0].id, (Device::Id{&ltc, 1}));

    first.Unplug();
    ASSERT_TRUE(recorder.WaitForDevices(2, 1));
    EXPECT_EQ(recorder.Removed(), (Ids{{&ltc, 0}}));
    // The interface left behind moves up to the first position once the
    // removed one is taken off, just after its removal is signalled.
    ASSERT_TRUE(testsupport::Eventually([&] { return ltc.GetWidget(1).GetClassKey() == nullptr; }, 2000, 5));
    // Sent only after the list has closed up, because a frame told earlier would still carry
    // position 1.
    ASSERT_TRUE(second.Report(Report(0, 0, 1, 1)));
    ASSERT_TRUE(recorder.WaitFor(2));
    EXPECT_EQ(recorder.Frames()[1].id, (Device::Id{&ltc, 0}));
    EXPECT_EQ(recorder.Frames()[1].frame.toString(), "00:00:01:01");

    second.Unplug();
    ASSERT_TRUE(recorder.WaitForDevices(2, 2));
    // Both removals carry 0: the second interface had moved up to the first position before it was
    // unplugged.
    EXPECT_EQ(recorder.Removed(), (Ids{{&ltc, 0}, {&ltc, 0}}));
    // The active state may fall a moment after the removal is signalled, so it is polled rather
    // than read once.
    EXPECT_TRUE(testsupport::Eventually([&] { return !ltc.IsActive(); }, 2000, 5));
    EXPECT_TRUE(ltc.IsEnabled());
}

TEST_F(DeviceLtcTest, DisablingStopsReadingAndLeavesTheInterfaceOpenForEnablingAgain)
{
    SimulatedNode& node = PlugLtc(0);
    DeviceLtc ltc;
    FrameRecorder recorder(ltc);
    EXPECT_TRUE(ltc.Disable()); // disabled already: nothing happens

    ASSERT_TRUE(ltc.Enable());
    ASSERT_TRUE(ltc.Enable()); // registers the interfaces once
    EXPECT_EQ(recorder.Added().size(), 1u);
    ASSERT_TRUE(node.WaitUntilRead());
    // A second registration would deliver every report twice; the first
    // report's deliveries are over once the second has been read.
    ASSERT_TRUE(node.Report(Report(1, 0, 0, 0)));
    ASSERT_TRUE(node.Report(Report(2, 0, 0, 0)));
    ASSERT_TRUE(recorder.WaitFor(2));
    EXPECT_THAT(recorder.Texts(), ElementsAre("01:00:00:00", "02:00:00:00"));

    EXPECT_TRUE(ltc.Disable());
    EXPECT_FALSE(ltc.IsEnabled());
    EXPECT_FALSE(ltc.IsActive());
    EXPECT_TRUE(IsOpen(node));
    // Nobody takes the report within 300 ms, which shows that reading has stopped although the
    // node is still open.
    EXPECT_FALSE(node.Report(Report(3, 0, 0, 0), UnreadMs));
    EXPECT_TRUE(ltc.Disable());

    ASSERT_TRUE(ltc.Enable());
    // The interface stayed plugged in throughout, yet enabling again announces it a second time.
    EXPECT_EQ(recorder.Added(), (Ids{{&ltc, 0}, {&ltc, 0}}));
    ASSERT_TRUE(node.WaitUntilRead());
    ASSERT_TRUE(node.Report(Report(4, 0, 0, 0)));
    // The recorder was not cleared, so the two frames from before count towards the three.
    ASSERT_TRUE(recorder.WaitFor(3));
    EXPECT_EQ(recorder.Texts().back(), "04:00:00:00");
}

TEST_F(DeviceLtcTest, DisablingOneSourceLeavesAnotherReadingTheInterface)
{
    SimulatedNode& node = PlugLtc(0);
    DeviceLtc first;
    FrameRecorder firstFrames(first);
    {
        // Lives in an inner scope, so it is destroyed while the node and the first source remain.
        // Its recorder is declared after it and therefore goes first.
        DeviceLtc second;
        FrameRecorder secondFrames(second);
        ASSERT_TRUE(first.Enable());
        ASSERT_TRUE(second.Enable());
        ASSERT_TRUE(node.WaitUntilRead());

        EXPECT_TRUE(first.Disable());
        ASSERT_TRUE(node.Report(Report(0, 1, 0, 0)));
        ASSERT_TRUE(secondFrames.WaitFor(1));
        EXPECT_EQ(secondFrames.Texts(), std::vector<std::string>{"00:01:00:00"});
        // The first source still has its recorder connected, so a count of zero comes from its
        // being disabled.
        EXPECT_EQ(firstFrames.Count(), 0u);
    }
    // Destroying the last reading source disables it: nobody reads, the node stays open.
    EXPECT_FALSE(node.Report(Report(0, 2, 0, 0), UnreadMs));
    EXPECT_TRUE(IsOpen(node));
}

// Works without a simulator, so the interface named here has no position in any list.
TEST(DeviceLtcEventTest, InterfacesNotListedGiveNoSubDeviceAndATimecodeEventFromOneIsAProgrammingError)
{
    DeviceLtc ltc;
    FrameRecorder recorder(ltc);
    WidgetMapData const unlisted(L"/dev/umltc0", &GUID_DEVINTERFACE_QVXUMLTCD);
    Dravik::Event other;
    // Neither a missing event nor one of another type asks for the interface's position, so both
    // pass quietly. A TimecodeEvent from the same interface traps at the end of this test.
    ltc.processTimecode({&unlisted, nullptr});
    ltc.processTimecode({&unlisted, &other});
    EXPECT_EQ(recorder.Count(), 0u);

    // An interface pulled out while the source is being enabled.
    testsupport::ScopedLogRecorder log;
    // An addition or removal whose interface has no position is logged and emits nothing, as there
    // is no number to give the sub-device.
    ltc.processAdd(unlisted);
    ltc.processRemove(unlisted);
    EXPECT_TRUE(recorder.Added().empty());
    EXPECT_TRUE(recorder.Removed().empty());
    EXPECT_THAT(log->Texts(),
                ElementsAre("Added interface not listed: /dev/umltc0", "Removed interface not listed: /dev/umltc0"));

    LtcWidget::TimecodeEvent timecode;
    // The statement runs in a child process, so the trap ends only that one and this test goes on.
    // The trap's text names the failed lookup, where -1 stands for no position.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            ltc.processTimecode({&unlisted, &timecode});
        },
        "Trap: 'index == -1' is TRUE");
}
