/*
 * Runs the trackball widget against a simulated device, once for its input and once for its
 * requests. In the first test, reports given to the node pass through the registered reader into
 * Seen, which stores them as text under a lock until WaitFor collects them. In the second, the
 * lookups are checked and the simulator's record of requests shows which bytes the widget sent.
 */
#include "hardware/dravik/trackball/TrackballWidget.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <string>
#include <vector>

using Hardware::TrackballWidget;
using Hardware::WidgetManager;
using Hardware::WidgetMapData;
using testing::ElementsAre;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Collects events as text; seen is touched only with lock held, because the callback and the
// waiting test may be on different threads.
struct Seen {
    static void Readback(WidgetMapData const&, void* target, Hardware::Dravik::Event* event)
    {
        auto* self = static_cast<Seen*>(target);
        // Stays as it is for an event of neither type, so an unexpected event shows up in the
        // comparison.
        std::string text = "?";
        if (auto const* t = dynamic_cast<TrackballWidget::TrackballEvent*>(event))
            text = "axis" + std::to_string(t->m_axis) + ":" + std::to_string(t->m_movement);
        if (auto const* b = dynamic_cast<Hardware::UmWing::ButtonEvent*>(event))
            text = "key" + std::to_string(b->m_first) + ":" + std::to_string(b->m_second);
        qor::checked_lock hold(self->lock);
        self->seen.push_back(text);
        self->changed.notify_all();
    }

    std::vector<std::string> WaitFor(std::size_t count)
    {
        qor::checked_lock hold(lock);
        // The predicate covers events that came before the wait and spurious wake-ups. A timeout
        // is not reported here: the shorter list is returned and fails the caller's comparison.
        changed.wait_for(hold.native(), std::chrono::seconds(5),
                         [&]() GUT_REQUIRES(lock) { return seen.size() >= count; });
        return seen;
    }

    qor::checked_mutex lock;
    std::condition_variable changed;
    std::vector<std::string> seen GUT_GUARDED_BY(lock);
};

TEST(TrackballWidgetTest, ReportsThroughTheNodeBecomeMovementsAndKeys)
{
    testsupport::DeviceSimulator sim;
    testsupport::SimulatedNode& node = sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMTBALLD, 0);
    WidgetMapData const open = *WidgetManager::GetClassMapData(&Hardware::GUID_DEVINTERFACE_QVXUMTBALLD).begin();
    Seen seen;
    Hardware::ReaderContext context{&seen, &Seen::Readback};
    WidgetManager::RegisterReaderCallback(open, TrackballWidget(open).GetCallbackFunc(), &context);
    ASSERT_TRUE(node.WaitUntilRead());
    ASSERT_TRUE(node.Report({0x58, 0xFE, 0xFF, 0x52, 0x10, 0x00}));
    // The leading 0x00 is skipped, and the lone 0x58 at the end is dropped because fewer than
    // three bytes remain; with the two events above that makes four.
    ASSERT_TRUE(node.Report({0x00, 0x59, 0x00, 0x80, 0x42, 0x02, 0x01, 0x58}));
    EXPECT_THAT(seen.WaitFor(4), ElementsAre("axis0:-2", "axis2:16", "axis1:-32768", "key2:1"));
    // The callback was registered with the address of a local, so it is removed while context and
    // seen still exist.
    WidgetManager::RemoveReaderCallback(open, &TrackballWidget::TrackballReader, &context);
}

TEST(TrackballWidgetTest, KeysWithoutLedsAndItsRequests)
{
    testsupport::DeviceSimulator sim;
    sim.DefineRequest(Hardware::TrackballRequest::RingScale, 1, 1);
    sim.DefineRequest(Hardware::TrackballRequest::Mode, 4, 0);
    testsupport::SimulatedNode& node =
        sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMTBALLD, 0, testsupport::DeviceIdentity{77, 1, {}});
    TrackballWidget widget(*WidgetManager::GetClassMapData(&Hardware::GUID_DEVINTERFACE_QVXUMTBALLD).begin());
    EXPECT_EQ(widget.GetProductId(), 1);
    std::vector<int> codes;
    // Key 4 is the table's empty row and 9 lies beyond its five rows; both give code 248.
    for (unsigned short key : {0, 1, 2, 3, 4, 9})
        codes.push_back(widget.GetButtonMapDef(key).m_code);
    EXPECT_THAT(codes, ElementsAre(58, 57, 55, 56, 248, 248));
    EXPECT_EQ(widget.GetButtonIndex(55, 0xFFFF), 2);
    EXPECT_EQ(widget.GetLedIndex(55, 0xFFFF), -1);
    EXPECT_EQ(widget.GetLedMapDef(3).m_code, Hardware::NoKeyCode);
    EXPECT_FALSE(widget.SetLed(55, 0xFFFF, 1));

    node.SetAnswer(Hardware::TrackballRequest::RingScale, {0x21});
    EXPECT_EQ(widget.GetRingScale(), 0x21);
    EXPECT_TRUE(widget.SetRingScale(7));
    EXPECT_TRUE(widget.SetMode(static_cast<Hardware::UmWing::TrackballMode>(0x82)));
    std::vector<Bytes> sent;
    for (testsupport::DeviceRequest const& request : node.Requests())
        if (request.code == Hardware::TrackballRequest::RingScale || request.code == Hardware::TrackballRequest::Mode)
            sent.push_back(request.input);
    // The first entry is the zero byte that GetRingScale sends as its input.
    EXPECT_THAT(sent, ElementsAre(Bytes{0}, Bytes{7}, Bytes{0x82, 0, 0, 0}));
    node.FailRequest(Hardware::TrackballRequest::RingScale, EIO);
    EXPECT_EQ(widget.GetRingScale(), std::nullopt);
}

} // namespace
