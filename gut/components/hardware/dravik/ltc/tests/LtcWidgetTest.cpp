/*
 * Drives the timecode widget against a simulated USB device. The fixture plugs in one node, which
 * the first call into the manager finds in its scan. In the timecode test, reports then travel
 * through the manager's reader thread to a recording callback, while the test thread waits for the
 * recorded texts. The other tests call the widget or its reader function directly on the test
 * thread.
 */
#include "hardware/dravik/ltc/LtcWidget.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <string>
#include <vector>

using Hardware::GUID_DEVINTERFACE_QVXUMLTCD;
using Hardware::LtcWidget;
using Hardware::WidgetManager;
using Hardware::WidgetMapData;
using testing::ElementsAre;

namespace {

using Bytes = std::vector<std::uint8_t>;

// "hh:mm:ss:ff" with a trailing "d" for drop frame, for every event delivered.
struct Times {
    // Runs on the reader thread, so the text is formatted into a local buffer first and the lock
    // covers just the hand-over. An event of another type is recorded as "not timecode" and shows
    // up as a mismatch instead of being dropped.
    static void Readback(WidgetMapData const&, void* target, Hardware::Dravik::Event* event)
    {
        auto* self = static_cast<Times*>(target);
        auto const* tc = dynamic_cast<LtcWidget::TimecodeEvent const*>(event);
        char text[32] = "not timecode";
        if (tc)
            std::snprintf(text, sizeof text, "%02u:%02u:%02u:%02u%s %d %d", tc->m_hours, tc->m_minutes, tc->m_seconds,
                          tc->m_frames, tc->m_dropFrame ? "d" : "", tc->m_first, tc->m_second);
        qor::checked_lock hold(self->lock);
        self->seen.push_back(text);
        self->changed.notify_all();
    }

    // Gives up after five seconds and returns what has arrived by then, so a lost event fails the
    // comparison instead of hanging the test. The result is a copy taken under the lock, as the
    // reader thread may still append.
    std::vector<std::string> WaitFor(std::size_t count)
    {
        qor::checked_lock hold(lock);
        changed.wait_for(hold.native(), std::chrono::seconds(5),
                         [&]() GUT_REQUIRES(lock) { return seen.size() >= count; });
        return seen;
    }

    qor::checked_mutex lock;
    std::condition_variable changed;
    std::vector<std::string> seen GUT_GUARDED_BY(lock);
};

class LtcWidgetTest : public testing::Test {
protected:
    LtcWidgetTest() { sim.DefineRequest(Hardware::LtcRequest::SetLinkLights, 4, 0); }

    // Returns a copy of the first node listed, or a default node when the class has none. The
    // fixture has plugged the device in before this can run.
    WidgetMapData Open()
    {
        for (WidgetMapData const& open : WidgetManager::GetClassMapData(&GUID_DEVINTERFACE_QVXUMLTCD))
            return open;
        return {};
    }

    // Declared before the node, whose initializer plugs into it.
    testsupport::DeviceSimulator sim;
    testsupport::SimulatedNode& node =
        sim.Plug(&GUID_DEVINTERFACE_QVXUMLTCD, 0, testsupport::DeviceIdentity{33, 1234, {}});
};

TEST_F(LtcWidgetTest, TimecodeReportsBecomeEventsAndOtherReportsNothing)
{
    // Both locals are used from the reader thread, so they must outlive the registration, which
    // ends with RemoveReaderCallback below.
    Times times;
    Hardware::ReaderContext context{&times, &Times::Readback};
    WidgetMapData const open = Open();
    WidgetManager::RegisterReaderCallback(open, LtcWidget(open).GetCallbackFunc(), &context);
    ASSERT_TRUE(node.WaitUntilRead());
    testsupport::ScopedLogRecorder recorder;

    for (Bytes const& report :
         {Bytes{0x54, 0x01, 0x02, 0x03, 0x04, 0x00}, Bytes{0x54, 0x01, 0x02, 0x03, 0x04}, // too short
          Bytes{0x55, 0x01, 0x02, 0x03, 0x04, 0x00},                                      // not timecode
          Bytes{0x54, 0x17, 0x3B, 0x3B, 0x1D, 0x01},
          Bytes{0x54, 0x00, 0x00, 0x00, 0x02, 0x80, 0xEE, 0xEE}}) // tail ignored
        ASSERT_TRUE(node.Report(report));
    // The two bad reports come before the last good ones, so once three events are in, the bad
    // ones have been handled as well. In the fourth report 0x17, 0x3B, 0x3B, 0x1D read as
    // 23:59:59:29. The last byte gives "d" for 0x01 and for 0x80, but not for 0x00.
    EXPECT_THAT(times.WaitFor(3), ElementsAre("01:02:03:04 -1 0", "23:59:59:29d -1 0", "00:00:00:02d -1 0"));
    WidgetManager::RemoveReaderCallback(open, &LtcWidget::LtcReader, &context);
    EXPECT_TRUE(recorder->Texts().empty());
}

TEST_F(LtcWidgetTest, NullDataOrContextIsLoggedAndNotRead)
{
    testsupport::ScopedLogRecorder recorder;
    Bytes report{0x54, 1, 2, 3, 4, 0};
    Hardware::ReaderContext noReadback{nullptr, nullptr};
    // The calls differ in what is absent: the context, the readback inside the context, the data,
    // and the length. Each is expected to log exactly one line.
    LtcWidget::LtcReader(WidgetMapData(), nullptr, report.data(), 6);
    LtcWidget::LtcReader(WidgetMapData(), &noReadback, report.data(), 6);
    LtcWidget::LtcReader(WidgetMapData(), &noReadback, nullptr, 6);
    LtcWidget::LtcReader(WidgetMapData(), &noReadback, report.data(), 0);
    EXPECT_THAT(recorder->Texts(),
                ElementsAre("Unexpected reader data, bufferSize 6", "Unexpected reader data, bufferSize 6",
                            "Unexpected reader data, bufferSize 6", "Unexpected reader data, bufferSize 0"));
}

TEST_F(LtcWidgetTest, LinkLightsAreOneBytePerLightInArgumentOrder)
{
    LtcWidget widget(Open());
    EXPECT_TRUE(widget.SetLinkLights(true, false, true, true));
    EXPECT_TRUE(widget.SetLinkLights(false, false, false, true));
    std::vector<Bytes> sent;
    // Filtered by code, so that other requests recorded on the node do not disturb the comparison.
    for (testsupport::DeviceRequest const& request : node.Requests())
        if (request.code == Hardware::LtcRequest::SetLinkLights)
            sent.push_back(request.input);
    EXPECT_THAT(sent, ElementsAre(Bytes{1, 0, 1, 1}, Bytes{0, 0, 0, 1}));
    node.FailRequest(Hardware::LtcRequest::SetLinkLights, EIO);
    EXPECT_FALSE(widget.SetLinkLights(true, true, true, true));
}

TEST_F(LtcWidgetTest, TheProductIdIsThatOfTheFamilyAndTheSerialTheDevicesOwn)
{
    LtcWidget widget(Open());
    // 1234 is the serial the fixture plugs in, while 9 occurs nowhere in the plugged identity and
    // so cannot have been read from it.
    EXPECT_EQ(widget.GetProductId(), 9);
    EXPECT_EQ(widget.SerialNumber(), 1234u);
    EXPECT_EQ(widget.GetVendorId(), Hardware::PanelVendorId);
}

} // namespace
