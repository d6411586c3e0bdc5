/*
 * Runs DmxWidget against simulated nodes and compares the exact request records and output bytes
 * that reach them. A test plugs a node, finds it again among the nodes the widget manager has
 * open, and builds a widget on it. Answers and failures set on the node then steer what the widget
 * reads and whether its writes succeed. Reports are followed through a registered reader callback
 * into a locked collector, and the reader is also called directly with unusable arguments.
 */
#include "hardware/dravik/dmx/DmxWidget.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <numeric>
#include <vector>

using Hardware::DmxWidget;
using Hardware::GUID_DEVINTERFACE_QVXUMDMXD;
using Hardware::WidgetManager;
using Hardware::WidgetMapData;
using testing::Contains;
using testing::ElementsAre;

namespace DmxRequests = Hardware::DmxRequest;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Matches by path, since several nodes of the class can be open at once. Without a match the
// result is a default node, on which a widget has no ports.
WidgetMapData OpenDmxNode(testsupport::SimulatedNode const& simulated)
{
    for (WidgetMapData const& open : WidgetManager::GetClassMapData(&GUID_DEVINTERFACE_QVXUMDMXD))
        if (open.GetPath() == qor::string<wchar_t>(simulated.WidePath().c_str()))
            return open;
    return {};
}

// The inputs of the node's requests of one code, in order.
std::vector<Bytes> Sent(testsupport::SimulatedNode const& node, std::uint32_t code)
{
    std::vector<Bytes> sent;
    for (testsupport::DeviceRequest const& request : node.Requests())
        if (request.code == code)
            sent.push_back(request.input);
    return sent;
}

// Gives rising levels that wrap after 255: Slots(5, 512) reaches 0 at index 251. Different first
// values let a test tell one port's data from another's.
Bytes Slots(std::uint8_t first, std::size_t count)
{
    Bytes levels(count);
    std::iota(levels.begin(), levels.end(), first);
    return levels;
}

// Holds the simulator and declares the requests the widget uses, so that each test only has to
// plug its nodes.
class DmxWidgetTest : public testing::Test {
protected:
    DmxWidgetTest()
    {
        // The two sizes are what a request takes in and what it gives back: a mode read takes
        // nothing and returns nine bytes.
        sim.DefineRequest(DmxRequests::ReadPortModes, 0, DmxRequests::PortModeRecordSize);
        sim.DefineRequest(DmxRequests::WritePortModes, DmxRequests::PortModeRecordSize, 0);
        sim.DefineRequest(DmxRequests::SetLeds, DmxRequests::LedRecordSize, 0);
        sim.DefineRequest(DmxRequests::SetTiming, DmxRequests::TimingSize, 0);
        // The driver reads the whole record buffer; the length field says how much is data.
        sim.DefineRequest(DmxRequests::RdmWrite, DmxRequests::RdmRecordSize, 0);
        sim.DefineRequest(DmxRequests::RdmRead, DmxRequests::RdmHeaderSize, 0);
    }

    // Tests that plug several nodes pass a different index for each.
    testsupport::SimulatedNode& Plug(std::uint16_t productId, int index = 0)
    {
        return sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, index, testsupport::DeviceIdentity{productId, 77, {}});
    }

    testsupport::DeviceSimulator sim;
};

TEST_F(DmxWidgetTest, PortsAndTriggerPortFollowTheProductId)
{
    // Products 3 and 0 are in no case of the table and stand for ids without ports.
    struct Case {
        std::uint16_t product;
        std::uint16_t ports;
    };
    std::vector<Case> const cases{Case{2, 1},  Case{42, 1}, Case{44, 1}, Case{131, 1}, Case{17, 4}, Case{23, 4},
                                  Case{26, 8}, Case{29, 8}, Case{40, 8}, Case{3, 0},   Case{0, 0}};
    // Plugged before the manager starts, so that it opens them all at once.
    std::vector<testsupport::SimulatedNode*> nodes;
    // The product ids are all different, so they serve as node indexes too.
    for (Case const c : cases)
        nodes.push_back(&Plug(c.product, c.product));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Case const c = cases[i];
        DmxWidget widget(OpenDmxNode(*nodes[i]));
        // A node that was not found would report 0 ports, and the rows expecting 0 would pass
        // without testing the table.
        ASSERT_NE(widget.GetMapData().GetHandle(), -1);
        EXPECT_EQ(widget.GetNumberPorts(), c.ports) << c.product;
        EXPECT_EQ(widget.GetTriggerPort(), static_cast<unsigned short>(c.ports - 1)) << c.product;
    }
    DmxWidget unbound;
    EXPECT_EQ(unbound.GetNumberPorts(), 0);
    // No ports give 0 - 1, which wraps to 0xFFFF in an unsigned short.
    EXPECT_EQ(unbound.GetTriggerPort(), 0xFFFF);
}

TEST_F(DmxWidgetTest, OnlyTheTriggerPortSendsTheWholeFrameInOneWrite)
{
    testsupport::SimulatedNode& node = Plug(17);
    node.SetAnswer(DmxRequests::ReadPortModes, {4, 0, 0, 0, 0});
    DmxWidget widget(OpenDmxNode(node));
    // The node goes on answering that all modes are off, even after these writes. Only the cache
    // set by SetMode lets the ports take data, and a GetMode call here would undo it.
    for (unsigned short port = 0; port < 4; ++port)
        ASSERT_TRUE(widget.SetMode(port, DmxWidget::ModeDmx));

    // Each port starts at another level, so data landing at the wrong offset would show.
    Bytes port0 = Slots(1, 512), port1 = Slots(2, 100), port2 = Slots(3, 512), port3 = Slots(4, 512);
    EXPECT_TRUE(widget.WritePort(0, port0.data(), port0.size()));
    EXPECT_TRUE(widget.WritePort(1, port1.data(), port1.size()));
    EXPECT_TRUE(widget.WritePort(2, port2.data(), port2.size()));
    // Three ports are stored by now, but none of them is the trigger port, so nothing may have
    // left yet.
    EXPECT_TRUE(node.ReadOutput(1, 100).empty());
    // Port 3 is the default trigger of a four-port interface.
    EXPECT_TRUE(widget.WritePort(3, port3.data(), port3.size()));

    Bytes expected = port0;
    expected.insert(expected.end(), port1.begin(), port1.end());
    expected.resize(1024, 0); // slots 101 to 512 of the short port are zero
    expected.insert(expected.end(), port2.begin(), port2.end());
    expected.insert(expected.end(), port3.begin(), port3.end());
    EXPECT_EQ(node.ReadOutput(2048), expected);
    // A second write of the frame would leave more bytes after the 2048 already taken.
    EXPECT_TRUE(node.ReadOutput(1, 100).empty());
}

TEST_F(DmxWidgetTest, APortNotTransmittingKeepsItsLastDataInTheFrame)
{
    testsupport::SimulatedNode& node = Plug(2);
    node.SetAnswer(DmxRequests::ReadPortModes, {1, 0});
    DmxWidget widget(OpenDmxNode(node));
    ASSERT_TRUE(widget.SetMode(0, DmxWidget::ModeDmx));
    Bytes first = Slots(10, 512), second = Slots(20, 512);
    ASSERT_TRUE(widget.WritePort(0, first.data(), first.size()));
    EXPECT_EQ(node.ReadOutput(512), first);

    ASSERT_TRUE(widget.SetMode(0, DmxWidget::ModeOff));
    // The only port is also the trigger port, so the write succeeds and sends the frame although
    // its data is not stored.
    ASSERT_TRUE(widget.WritePort(0, second.data(), second.size()));
    EXPECT_EQ(node.ReadOutput(512), first);
}

TEST_F(DmxWidgetTest, WritesOutsideThePortsOrPastTheirSlotsAreRefused)
{
    testsupport::SimulatedNode& node = Plug(17);
    node.SetAnswer(DmxRequests::ReadPortModes, {4, 1, 1, 1, 1});
    DmxWidget widget(OpenDmxNode(node));
    // Fills the cache with mode 1. With the ports still cached as off, no data would be stored in
    // any case and the zero frame below would prove nothing.
    widget.GetMode(0);
    Bytes big(600, 0xAA);
    struct Case {
        unsigned short port;
        unsigned long length;
        unsigned char* data;
    };
    // In turn: one slot too many, the first port past the four, the first past MaxPorts, the
    // largest port value, and a length without data.
    for (Case const c : {Case{3, 513, big.data()}, Case{4, 512, big.data()}, Case{8, 1, big.data()},
                         Case{0xFFFF, 1, big.data()}, Case{3, 10, nullptr}})
        EXPECT_FALSE(widget.WritePort(c.port, c.data, c.length)) << c.port << " " << c.length;
    EXPECT_TRUE(node.ReadOutput(1, 100).empty());
    // Nothing of the refused writes reached the frame.
    ASSERT_TRUE(widget.WritePort(3, nullptr, 0));
    // Port 3 is the trigger port, so the empty write sends all four ports, and a stray 0xAA would
    // show in any of them.
    EXPECT_EQ(node.ReadOutput(2048), Bytes(2048, 0));
}

TEST_F(DmxWidgetTest, ASetModeChangesOneByteOfTheRecordItReadAndReportsTheWrite)
{
    testsupport::SimulatedNode& node = Plug(26);
    node.SetAnswer(DmxRequests::ReadPortModes, {8, 1, 0, 1, 0, 1, 0, 1, 0});
    DmxWidget widget(OpenDmxNode(node));
    // Only the low byte of 0x102 fits the record, so port 5 puts 2 at index 6, after the count and
    // five other modes.
    EXPECT_TRUE(widget.SetMode(5, static_cast<DmxWidget::Mode>(0x102)));
    EXPECT_THAT(Sent(node, DmxRequests::WritePortModes), ElementsAre(Bytes{8, 1, 0, 1, 0, 1, 2, 1, 0}));

    // A failed write is a failure, and the cache keeps the old mode.
    EXPECT_EQ(widget.GetMode(1), 0);
    node.FailRequest(DmxRequests::WritePortModes, EIO);
    EXPECT_FALSE(widget.SetMode(1, DmxWidget::ModeDmx));
    // With the read failing too, the next GetMode can only answer from the cache.
    node.FailRequest(DmxRequests::ReadPortModes, EIO);
    EXPECT_EQ(widget.GetMode(1), 0);

    // A failed read writes nothing.
    node.FailRequest(DmxRequests::WritePortModes, 0);
    // Writes work again while reads still fail, so this refusal comes from the read.
    EXPECT_FALSE(widget.SetMode(2, DmxWidget::ModeDmx));
    // One write succeeded and one failed; the node records both.
    EXPECT_EQ(Sent(node, DmxRequests::WritePortModes).size(), 2u);

    // A port beyond the interface's is not asked about.
    node.FailRequest(DmxRequests::ReadPortModes, 0);
    // Reads work again, so an unchanged count shows that port 8 was refused before any request.
    std::size_t const reads = node.CountRequests(DmxRequests::ReadPortModes);
    EXPECT_FALSE(widget.SetMode(8, DmxWidget::ModeDmx));
    EXPECT_EQ(node.CountRequests(DmxRequests::ReadPortModes), reads);
}

TEST_F(DmxWidgetTest, GetModeCachesNoMoreModesThanTheRecordHolds)
{
    testsupport::SimulatedNode& node = Plug(17);
    // A device claiming 255 ports: the eight modes of the record are all there is.
    node.SetAnswer(DmxRequests::ReadPortModes, {0xFF, 1, 2, 3, 4, 5, 6, 7, 8});
    DmxWidget widget(OpenDmxNode(node));
    // The count of 255 is cut to 8, and port 7 takes the last byte of the record.
    EXPECT_EQ(widget.GetMode(7), 8);
    EXPECT_EQ(widget.GetMode(8), DmxWidget::ModeOff);
    // The reported count limits what is taken from it.
    node.SetAnswer(DmxRequests::ReadPortModes, {2, 0, 0, 9, 9, 9, 9, 9, 9});
    // A count of 2 covers ports 0 and 1, so port 2 still has the 3 cached from the first answer
    // and not the 9.
    EXPECT_EQ(widget.GetMode(2), 3);
    EXPECT_EQ(widget.GetMode(1), 0);
}

TEST_F(DmxWidgetTest, TheTriggerPortIsSetOnlyToAPortOfTheInterface)
{
    testsupport::SimulatedNode& node = Plug(40);
    DmxWidget widget(OpenDmxNode(node));
    testsupport::ScopedLogRecorder recorder;
    // Product 40 has eight ports, so 8 is the first index past them, and the refusal leaves the
    // default of 7 in place.
    EXPECT_FALSE(widget.SetTriggerPort(8));
    EXPECT_EQ(widget.GetTriggerPort(), 7);
    EXPECT_THAT(recorder->Texts(), Contains("Invalid trigger port setting: 8"));
    EXPECT_TRUE(widget.SetTriggerPort(0));
    EXPECT_EQ(widget.GetTriggerPort(), 0);
}

TEST_F(DmxWidgetTest, LedsAndTimingAreSentAsRecords)
{
    testsupport::SimulatedNode& node = Plug(17);
    DmxWidget widget(OpenDmxNode(node));
    // Plain integers, so that a row can hold a state outside the enumeration, as the last one does
    // with 7.
    struct Case {
        int led;
        int state;
        Bytes record;
    };
    for (Case const& c : {Case{1, 2, {0xFF, 0x01, 0xFF, 0xFF}}, Case{0, 1, {0x03, 0xFF, 0xFF, 0xFF}},
                          Case{3, 3, {0xFF, 0xFF, 0xFF, 0x02}}, Case{2, 0, {0xFF, 0xFF, 0x00, 0xFF}},
                          Case{2, 7, {0xFF, 0xFF, 0x00, 0xFF}}}) {
        widget.SetLed(static_cast<DmxWidget::Led>(c.led), static_cast<DmxWidget::LedState>(c.state));
        EXPECT_EQ(Sent(node, DmxRequests::SetLeds).back(), c.record) << c.led << " " << c.state;
    }

    testsupport::ScopedLogRecorder recorder;
    std::size_t const sent = Sent(node, DmxRequests::SetLeds).size();
    // LED 4 would index past the four-byte record, so no request may go out.
    widget.SetLed(static_cast<DmxWidget::Led>(4), DmxWidget::LedState1);
    EXPECT_EQ(Sent(node, DmxRequests::SetLeds).size(), sent);
    node.FailRequest(DmxRequests::SetLeds, EIO);
    // SetLed returns nothing, so the log is the only sign that the request failed.
    widget.SetLed(DmxWidget::Led0, DmxWidget::LedState1);
    EXPECT_THAT(recorder->Texts(), Contains("Unexpected enumeration for class DmxWidget::Rx5Led"));
    EXPECT_THAT(recorder->Texts(), Contains("RX5k set LED failure"));

    DmxWidget::DMXTiming timing{{0xFF, 0xFF, 0xFF, 0x2A}};
    EXPECT_TRUE(widget.SetTiming(timing));
    EXPECT_THAT(Sent(node, DmxRequests::SetTiming), ElementsAre(Bytes{0xFF, 0xFF, 0xFF, 0x2A}));
    node.FailRequest(DmxRequests::SetTiming, EIO);
    EXPECT_FALSE(widget.SetTiming(timing));
}

TEST_F(DmxWidgetTest, RdmRecordsCarryTheirFieldsLittleEndian)
{
    testsupport::SimulatedNode& node = Plug(17);
    DmxWidget widget(OpenDmxNode(node));
    Bytes data = Slots(1, 600);

    // Length, the driver's tag 25, the value, the port and padding, then the data.
    ASSERT_TRUE(widget.WriteRdm(2, 0x01020304, data.data(), 10));
    Bytes const shortRecord = Sent(node, DmxRequests::RdmWrite).back();
    // Ten data bytes after the 16-byte header make 26; only these are compared, not what may
    // follow them in the record.
    EXPECT_EQ(Bytes(shortRecord.begin(), shortRecord.begin() + 26),
              (Bytes{10, 0, 0, 0, 25, 0, 0, 0, 4, 3, 2, 1, 2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    // More than a record holds: the length field says what was sent.
    ASSERT_TRUE(widget.WriteRdm(0, 5, data.data(), data.size()));
    Bytes const longRecord = Sent(node, DmxRequests::RdmWrite).back();
    // Of 600 bytes 496 fit, and 496 is 0x1F0, stored as 0xF0, 0x01.
    EXPECT_EQ(Bytes(longRecord.begin(), longRecord.begin() + 16),
              (Bytes{0xF0, 0x01, 0, 0, 25, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(longRecord.begin() + 16, longRecord.end()), Bytes(data.begin(), data.begin() + 496));

    EXPECT_FALSE(widget.WriteRdm(4, 5, data.data(), 10));

    unsigned char reply[64];
    // The request is defined without output, so success gives a count of 0, which callers must
    // tell from the -1 of a failure.
    EXPECT_EQ(widget.ReadRdm(3, 0xA0B0C0D0, reply, sizeof reply), 0);
    EXPECT_THAT(Sent(node, DmxRequests::RdmRead),
                ElementsAre(Bytes{64, 0, 0, 0, 0xD0, 0xC0, 0xB0, 0xA0, 0, 0, 0, 0, 3, 0, 0, 0}));
    node.FailRequest(DmxRequests::RdmRead, EIO);
    EXPECT_EQ(widget.ReadRdm(3, 1, reply, sizeof reply), -1);
}

TEST_F(DmxWidgetTest, StopDmxTurnsOffEveryPortOfEveryInterface)
{
    testsupport::SimulatedNode& one = Plug(2, 0);
    testsupport::SimulatedNode& four = Plug(17, 1);
    one.SetAnswer(DmxRequests::ReadPortModes, {1, 1});
    four.SetAnswer(DmxRequests::ReadPortModes, {4, 1, 1, 1, 1});
    // Needs no widget from the caller, as it builds one for each open node itself.
    DmxWidget::StopDmx();
    EXPECT_THAT(Sent(one, DmxRequests::WritePortModes), ElementsAre(Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The node's answer does not change after a write, so each record clears just its own port and
    // shows the others still at 1.
    EXPECT_THAT(Sent(four, DmxRequests::WritePortModes),
                ElementsAre(Bytes{4, 0, 1, 1, 1, 0, 0, 0, 0}, Bytes{4, 1, 0, 1, 1, 0, 0, 0, 0},
                            Bytes{4, 1, 1, 0, 1, 0, 0, 0, 0}, Bytes{4, 1, 1, 1, 0, 0, 0, 0, 0}));
}

// The events the reader hands on, copied while they are valid.
struct Received {
    static void Readback(WidgetMapData const&, void* target, Hardware::Dravik::Event* event)
    {
        // The callback is a plain function, so the collector comes back through the target pointer
        // given in the reader context.
        auto* self = static_cast<Received*>(target);
        auto const* rx = dynamic_cast<DmxWidget::DmxRxEvent const*>(event);
        qor::checked_lock hold(self->lock);
        // An event of another type adds no frame. The slots are copied here because the pointer
        // holds only during this call.
        if (rx)
            self->frames.push_back({rx->m_first, rx->m_second, Bytes(rx->m_data, rx->m_data + 512)});
        self->changed.notify_all();
    }

    struct Frame {
        std::int32_t first, second;
        Bytes levels;
    };

    // The predicate looks at the frames before waiting, so an event that came earlier is not
    // missed. False means that five seconds passed without enough frames.
    bool WaitFor(std::size_t count)
    {
        qor::checked_lock hold(lock);
        return changed.wait_for(hold.native(), std::chrono::seconds(5),
                                [&]() GUT_REQUIRES(lock) { return frames.size() >= count; });
    }
    std::vector<Frame> Frames()
    {
        // Returns a copy made under the lock, so the test can inspect it while more events arrive.
        qor::checked_lock hold(lock);
        return frames;
    }

    qor::checked_mutex lock;
    std::condition_variable changed;
    std::vector<Frame> frames GUT_GUARDED_BY(lock);
};

TEST_F(DmxWidgetTest, TheReaderTurnsA512ByteReportIntoOneEvent)
{
    Received received;
    // The registration keeps pointers to this context and the collector, so both must outlive it.
    Hardware::ReaderContext context{&received, &Received::Readback};
    testsupport::SimulatedNode& node = Plug(2);
    WidgetMapData const open = OpenDmxNode(node);
    testsupport::ScopedLogRecorder recorder;
    // The temporary widget may go at once: the function it returns is static and uses no widget.
    WidgetManager::RegisterReaderCallback(open, DmxWidget(open).GetCallbackFunc(), &context);
    ASSERT_TRUE(node.WaitUntilRead());

    Bytes const levels = Slots(5, 512);
    // The two wrong sizes go first, so once the good report has arrived, a frame made from either
    // would have been counted as well.
    ASSERT_TRUE(node.Report(Slots(0, 511)));
    ASSERT_TRUE(node.Report(Slots(0, 513)));
    ASSERT_TRUE(node.Report(levels));
    ASSERT_TRUE(received.WaitFor(1));
    // Names the same function and context as the registration, and comes before the locals they
    // point to are destroyed.
    WidgetManager::RemoveReaderCallback(open, &DmxWidget::DmxReader, &context);
    std::vector<Received::Frame> const frames = received.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].first, 0);
    EXPECT_EQ(frames[0].second, 0);
    EXPECT_EQ(frames[0].levels, levels);
    EXPECT_THAT(recorder->Texts(), Contains("Unexpected reader data size, bufferSize 511"));
    EXPECT_THAT(recorder->Texts(), Contains("Unexpected reader data size, bufferSize 513"));
}

// Uses no fixture, because the reader is static and these calls end at its first check, before any
// callback or device is involved.
TEST(DmxReaderTest, NullDataOrContextIsLoggedAndNotRead)
{
    testsupport::ScopedLogRecorder recorder;
    WidgetMapData const node;
    Bytes levels(512);
    Hardware::ReaderContext noReadback{nullptr, nullptr};
    DmxWidget::DmxReader(node, nullptr, levels.data(), 512);
    DmxWidget::DmxReader(node, &noReadback, levels.data(), 512);
    DmxWidget::DmxReader(node, &noReadback, nullptr, 512);
    DmxWidget::DmxReader(node, &noReadback, levels.data(), 0);
    // The exact list also shows that each call logs once and goes no further.
    EXPECT_THAT(recorder->Texts(),
                ElementsAre("Unexpected reader data, bufferSize 512", "Unexpected reader data, bufferSize 512",
                            "Unexpected reader data, bufferSize 512", "Unexpected reader data, bufferSize 0"));
}

} // namespace
