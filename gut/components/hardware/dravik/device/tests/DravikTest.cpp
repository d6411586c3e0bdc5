/*
 * Tests the device base against a simulated panel, checking return values together with the
 * requests the simulator saw, the failure events and the log texts. The fixture opens one node,
 * and each test builds a Dravik on a copy of it. Expected request counts show when the widget
 * answers from a record it has already read and when it asks the driver again.
 */
#include "hardware/dravik/device/Dravik.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/hardware/usb/WidgetEventLog.h"
#include "testsupport/system/BlockedReads.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using Hardware::Dravik;
using Hardware::GUID_DEVINTERFACE_QVXUMDMXD;
using Hardware::GUID_DEVINTERFACE_QVXUMLTCD;
using Hardware::WidgetMapData;
using testing::HasSubstr;
using testsupport::WidgetEventLog;

namespace Request = Hardware::PanelRequest;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Registers the event log for the node's class before opening it, so failures reported through the
// manager show up as "class:failed". Members are destroyed in reverse order: node lets go of its
// descriptor before the simulator goes, and log outlives both.
class DravikTest : public testing::Test {
protected:
    void SetUp() override
    {
        Hardware::WidgetManager::RegisterClassCallback(&GUID_DEVINTERFACE_QVXUMDMXD, &WidgetEventLog::OnEvent,
                                                       &log.NewTap("class"));
        node = Open(device);
    }

    static WidgetMapData Open(testsupport::SimulatedNode const& simulated)
    {
        WidgetMapData opened(simulated.WidePath(), &GUID_DEVINTERFACE_QVXUMDMXD);
        opened.Open();
        return opened;
    }

    WidgetEventLog log;
    testsupport::DeviceSimulator sim;
    // Initialised from sim, so it has to be declared after it.
    testsupport::SimulatedNode& device =
        sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0,
                 testsupport::DeviceIdentity{0x1234, 0x89ABCDEF, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}});
    WidgetMapData node;
};

TEST_F(DravikTest, AClosedNodeRefusesEverythingWithoutASystemCall)
{
    testsupport::ScopedLogRecorder recorder;
    // Closing a copy leaves the fixture's own node open, so the refusals below come from the
    // copy's missing handle and not from a dead device.
    WidgetMapData closed(node);
    closed.Close();
    Dravik widget(closed);
    unsigned char data[4] = {1, 2, 3, 4};
    EXPECT_FALSE(widget.Write(data, sizeof data));
    EXPECT_FALSE(widget.WidgetIoControl(Request::Beacon, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_FALSE(widget.Beacon());
    EXPECT_EQ(widget.GetProductId(), 0);
    EXPECT_EQ(widget.SerialNumber(), 0u);
    unsigned char const* version = widget.VersionInfo();
    EXPECT_EQ(Bytes(version, version + Hardware::VersionSize), Bytes(10, 0));
    // Neither a request nor a failure event: the handle check returns before the driver or the
    // dispatch is reached.
    EXPECT_TRUE(device.Requests().empty());
    EXPECT_TRUE(log.Records().empty());
    std::vector<std::string> const texts = recorder->Texts();
    // One line per call: Write, WidgetIoControl, Beacon, GetProductId, SerialNumber and
    // VersionInfo.
    ASSERT_EQ(texts.size(), 6u);
    for (std::string const& text : texts)
        EXPECT_EQ(text.rfind("Invalid handle ", 0), 0u) << text;
}

TEST_F(DravikTest, TheIdentityIsReadOnceFromItsOffsetsInTheRecord)
{
    // Every byte the system does not read is set, so a wrong offset shows.
    std::array<std::uint8_t, 16> record;
    record.fill(0xEE);
    std::uint16_t const product = 0x0142;
    // 65537 is 0x00010001, so reading only 16 bits of the field would give 1.
    std::uint32_t const serial = 65537;
    // The product id takes bytes 2 and 3 and the serial number bytes 4 to 7, both in the host's
    // byte order.
    std::memcpy(record.data() + 2, &product, 2);
    std::memcpy(record.data() + 4, &serial, 4);
    device.SetInfoRecord(record);

    Dravik widget(node);
    EXPECT_EQ(widget.GetProductId(), 0x0142);
    EXPECT_EQ(widget.SerialNumber(), 65537u);
    EXPECT_EQ(widget.GetProductId(), 0x0142);
    EXPECT_EQ(Bytes(widget.VersionInfo(), widget.VersionInfo() + 10), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    widget.VersionInfo();
    // One DeviceInfo request serves both the product id and the serial number, however often they
    // are asked for.
    EXPECT_EQ(device.CountRequests(Request::DeviceInfo), 1u);
    EXPECT_EQ(device.CountRequests(Request::Version), 1u);
    EXPECT_EQ(widget.GetVendorId(), Hardware::PanelVendorId);
    EXPECT_EQ(widget.GetCallbackFunc(), nullptr);
    // The output buffer goes to the driver.
    EXPECT_NE(device.Requests()[0].argument, nullptr);
}

TEST_F(DravikTest, AFailedReadIsTriedAgainOnTheNextCall)
{
    device.FailRequest(Request::DeviceInfo, EIO);
    device.FailRequest(Request::Version, EIO);
    Dravik widget(node);
    EXPECT_EQ(widget.GetProductId(), 0);
    EXPECT_EQ(widget.SerialNumber(), 0u);
    unsigned char const* version = widget.VersionInfo();
    EXPECT_EQ(Bytes(version, version + 10), Bytes(10, 0));
    // Nothing is kept from a failed read, so GetProductId and SerialNumber each sent their own
    // request.
    EXPECT_EQ(device.CountRequests(Request::DeviceInfo), 2u);
    // Each failed request is one failure report.
    EXPECT_EQ(log.Of(Hardware::WidgetFailed).size(), 3u);

    // An error of 0 lets the request succeed again.
    device.FailRequest(Request::DeviceInfo, 0);
    device.FailRequest(Request::Version, 0);
    EXPECT_EQ(widget.SerialNumber(), 0x89ABCDEFu);
    EXPECT_EQ(widget.GetProductId(), 0x1234);
    EXPECT_EQ(widget.VersionInfo()[9], 10);
    // SerialNumber sent the third request, and GetProductId was answered from the record it
    // brought.
    EXPECT_EQ(device.CountRequests(Request::DeviceInfo), 3u);
}

// The records belong to one opening of a node: binding a copy that shares the descriptor keeps
// them, and any other binding drops them.
TEST_F(DravikTest, BindingAnotherNodeForgetsTheRecordsOfTheOldOne)
{
    testsupport::SimulatedNode& second =
        sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 1, testsupport::DeviceIdentity{7, 77, {}});
    WidgetMapData const secondNode = Open(second);

    Dravik widget(node);
    EXPECT_EQ(widget.SerialNumber(), 0x89ABCDEFu);
    widget.BindMapData(secondNode);
    EXPECT_TRUE(widget.IsMapDataEqual(secondNode));
    EXPECT_EQ(widget.SerialNumber(), 77u);
    EXPECT_EQ(widget.GetProductId(), 7);
    EXPECT_EQ(widget.VersionInfo()[0], 0);

    // The same opening again keeps what was read; an empty binding does not.
    widget.BindMapData(secondNode);
    EXPECT_EQ(widget.SerialNumber(), 77u);
    // Still the single request from the first binding, although the node was bound twice.
    EXPECT_EQ(second.CountRequests(Request::DeviceInfo), 1u);
    // A default node has no handle, so the serial number falls back to 0 instead of showing the
    // old 77.
    widget.BindMapData(WidgetMapData());
    EXPECT_EQ(widget.SerialNumber(), 0u);

    // Another opening of the same path may be another device.
    widget.BindMapData(node);
    EXPECT_EQ(widget.SerialNumber(), 0x89ABCDEFu);
    // Earlier steps have already asked this device, so the check below counts from here.
    std::size_t const asked = device.CountRequests(Request::DeviceInfo);
    // Opened by path and not copied, so it equals node in class and path but has a descriptor of
    // its own.
    WidgetMapData reopened(node.GetPath(), node.GetClassKey());
    reopened.Open();
    widget.BindMapData(reopened);
    widget.SerialNumber();
    EXPECT_EQ(device.CountRequests(Request::DeviceInfo), asked + 1);
}

TEST_F(DravikTest, SameNodeMeansSameClassAndPath)
{
    Dravik widget(node);
    // Never opened, which shows that equality does not look at the descriptor.
    WidgetMapData otherHandle(node.GetPath(), node.GetClassKey());
    EXPECT_TRUE(widget.IsMapDataEqual(otherHandle));
    EXPECT_FALSE(widget.IsMapDataEqual(WidgetMapData(node.GetPath(), &GUID_DEVINTERFACE_QVXUMLTCD)));
    EXPECT_FALSE(widget.IsMapDataEqual(WidgetMapData(node.GetPath() + L"1", node.GetClassKey())));
}

TEST_F(DravikTest, WriteSendsTheWholeBufferInOneCall)
{
    Dravik widget(node);
    // The values wrap at 256, for example 37 * 7 = 259 is stored as 3. As 7 is odd, a value
    // returns only after 256 bytes, so lost or shifted data shows.
    unsigned char frame[513];
    for (unsigned i = 0; i < sizeof frame; ++i)
        frame[i] = static_cast<unsigned char>(i * 7);
    EXPECT_TRUE(widget.Write(frame, sizeof frame));
    EXPECT_EQ(device.ReadOutput(sizeof frame), Bytes(frame, frame + sizeof frame));
    // An empty write succeeds: 0 bytes written equals the 0 asked for.
    EXPECT_TRUE(widget.Write(frame, 0));
    EXPECT_TRUE(device.ReadOutput(1, 50).empty());
    EXPECT_TRUE(log.Records().empty());
}

TEST_F(DravikTest, AFailedWriteIsReportedAndAShortOneIsNot)
{
    testsupport::ScopedLogRecorder recorder;
    Dravik widget(node);

    // The terminal fills up with nobody reading it; a signal then ends the
    // blocked write after part of the buffer.
    std::vector<unsigned char> big(1 << 20, 0x55);
    // Starts as true, so the false expected below can only come from Write.
    std::atomic<bool> result{true};
    std::thread writer([&] { result = widget.Write(big.data(), big.size()); });
    auto const inWrite = [&] {
        // Matching the descriptor keeps writes of other threads to other files from being taken
        // for this one.
        return !testsupport::ThreadsBlockedIn(SYS_write, [&](int fd) { return fd == node.GetHandle(); }).empty();
    };
    // Waits in steps of 2 ms, about one second at most, until the writer is really blocked; a
    // signal sent earlier would not cut the write short.
    for (int i = 0; i < 500 && !inWrite(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(inWrite());
    for (pid_t const thread : testsupport::ThreadsBlockedIn(SYS_write, [&](int fd) { return fd == node.GetHandle(); }))
        testsupport::InterruptThread(thread);
    writer.join();
    EXPECT_FALSE(result.load());
    // The interrupted call returned a positive count below the 1048576 bytes asked for, so Write
    // gave false without taking the errno path.
    EXPECT_TRUE(log.Records().empty());
    EXPECT_TRUE(recorder->Texts().empty());

    // After the hang-up the write itself fails with EIO, which is both logged and reported.
    device.HangUp();
    unsigned char one = 1;
    EXPECT_FALSE(widget.Write(&one, 1));
    EXPECT_EQ(log.Sequence(), (std::vector<std::string>{"class:failed"}));
    std::vector<std::string> const texts = recorder->Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "System call returned error: " + device.Path() + " " + std::to_string(EIO));
}

TEST_F(DravikTest, RequestsPassTheInputBufferElseTheOutputBuffer)
{
    // The two codes differ only in their function field, 0x100 against 0x101.
    constexpr std::uint32_t both = Hardware::PanelRequestCode(0x88B1, 1, 0x100, 0);
    constexpr std::uint32_t output = Hardware::PanelRequestCode(0x88B1, 1, 0x101, 0);
    sim.DefineRequest(both, 4, 8);
    sim.DefineRequest(output, 0, 3);
    device.SetAnswer(output, {9, 8, 7});
    Dravik widget(node);

    std::uint8_t in[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    std::uint8_t out[8] = {};
    // A value the driver does not return here, so the 0 below proves that the result was stored.
    unsigned long returned = 99;
    EXPECT_TRUE(widget.WidgetIoControl(both, in, sizeof in, out, sizeof out, &returned));
    EXPECT_EQ(returned, 0u);
    // With inLength 0 the output buffer is passed on; the null last argument shows that the result
    // may be ignored.
    EXPECT_TRUE(widget.WidgetIoControl(output, nullptr, 0, out, 3, nullptr));
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{9, 8, 7}));
    EXPECT_TRUE(widget.Beacon());

    std::vector<testsupport::DeviceRequest> const requests = device.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].code, both);
    // The same address, not just equal bytes: the caller's buffer reaches the driver without a
    // copy.
    EXPECT_EQ(requests[0].argument, in);
    EXPECT_EQ(requests[0].input, (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(requests[1].argument, out);
    EXPECT_EQ(requests[2].code, Request::Beacon);
    // Beacon has neither input nor output, so the driver gets null.
    EXPECT_EQ(requests[2].argument, nullptr);
}

TEST_F(DravikTest, AFailedRequestIsLoggedAndReported)
{
    testsupport::ScopedLogRecorder recorder;
    Dravik widget(node);
    unsigned long returned = 99;
    // A request the driver does not know.
    EXPECT_FALSE(
        widget.WidgetIoControl(Hardware::PanelRequestCode(0x88B7, 1, 1, 0), nullptr, 0, nullptr, 0, &returned));
    // The caller's variable keeps its old value when the request fails.
    EXPECT_EQ(returned, 99u);
    EXPECT_EQ(log.Sequence(), (std::vector<std::string>{"class:failed"}));
    std::vector<std::string> const texts = recorder->Texts();
    ASSERT_FALSE(texts.empty());
    // ENOTTY is the usual errno for a request that a device does not support.
    EXPECT_EQ(texts[0], "System call returned error: " + device.Path() + " " + std::to_string(ENOTTY));
}

TEST_F(DravikTest, LcdTextRequestsArePaced)
{
    sim.DefineRequest(Request::LcdCellText, 8, 0);
    Dravik widget(node);
    std::uint8_t cell[8] = {};
    auto const start = std::chrono::steady_clock::now();
    EXPECT_TRUE(widget.WidgetIoControl(Request::LcdCellText, cell, sizeof cell, nullptr, 0, nullptr));
    EXPECT_TRUE(widget.WidgetIoControl(Request::LcdCellText, cell, sizeof cell, nullptr, 0, nullptr));
    // Each request sleeps 10 ms before it is sent, the first one included, so two take at least 20
    // ms. Only the lower bound is checked, as a sleep may last longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

} // namespace
