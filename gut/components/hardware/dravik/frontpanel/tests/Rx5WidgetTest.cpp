/*
 * Tests the two directions of the front panel separately. Button reports are fed as raw bytes
 * straight into the static reader, with no device behind it, while the setters run against a
 * simulated node whose received records are compared byte by byte. A log recorder shows which
 * inputs and failures are reported.
 */
#include "hardware/dravik/frontpanel/Rx5Widget.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using Hardware::Rx5Widget;
using Hardware::WidgetManager;
using Hardware::WidgetMapData;
using testing::Contains;
using testing::ElementsAre;

namespace Rx5Requests = Hardware::Rx5Request;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs one report through the reader and lists each event as button:pressed, so "1:0" is a release
// of the middle button. An event of another type would appear as "?".
std::vector<std::string> Decode(Bytes report)
{
    std::vector<std::string> seen;
    Hardware::ReaderContext context{
        &seen, [](WidgetMapData const&, void* target, Hardware::Dravik::Event* event) {
            auto const* button = dynamic_cast<Rx5Widget::ButtonEvent*>(event);
            static_cast<std::vector<std::string>*>(target)->push_back(
                button ? std::to_string(button->m_button) + ":" + std::to_string(button->m_pressed) : "?");
        }};
    Rx5Widget::Rx5Reader(WidgetMapData(), &context, report.data(), report.size());
    return seen;
}

TEST(Rx5WidgetTest, ButtonReports)
{
    testsupport::ScopedLogRecorder recorder;
    EXPECT_THAT(Decode({0x50, 0x4D, 0x52, 0x4D}), ElementsAre("1:1", "1:0"));
    // 0x58 is neither 'L' nor 'M' and so gives button 2. The lone 0x50 at the end makes no event,
    // and the empty log below shows it is dropped silently.
    EXPECT_THAT(Decode({0x50, 0x58, 0x52, 0x4C, 0x50}), ElementsAre("2:1", "0:0"));
    EXPECT_TRUE(recorder->Texts().empty());
    EXPECT_THAT(Decode({0x00, 0x50, 0x4C}), ElementsAre("0:1"));
    EXPECT_THAT(recorder->Texts(), ElementsAre("Unexpected data"));

    recorder->Clear();
    Bytes report{0x50, 0x4C};
    // The data is valid but there is no context to deliver to, so the reader must stop before
    // decoding it.
    Rx5Widget::Rx5Reader(WidgetMapData(), nullptr, report.data(), 2);
    EXPECT_THAT(recorder->Texts(), ElementsAre("Unexpected reader data, bufferSize 2"));
}

TEST(Rx5WidgetTest, SettersSendTheirRecordsAndLogTheirFailures)
{
    testsupport::DeviceSimulator sim;
    sim.DefineRequest(Rx5Requests::Greyscale, 4, 0);
    sim.DefineRequest(Rx5Requests::Contrast, 1, 0);
    sim.DefineRequest(Rx5Requests::Backlight, 4, 0);
    testsupport::SimulatedNode& node = sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMRX5FPD, 0);
    // Taking begin() needs an open node, so the Plug above has to come first.
    Rx5Widget widget(*WidgetManager::GetClassMapData(&Hardware::GUID_DEVINTERFACE_QVXUMRX5FPD).begin());
    EXPECT_EQ(widget.GetProductId(), 29);
    // Above the limit, so it must arrive as 31; 12 passes unchanged.
    widget.SetContrast(40);
    widget.SetContrast(12);
    widget.SetGreyscale(Hardware::_QVXRX5_GREYSCALE{{0, 5, 26, 31}});
    widget.SetBacklight(true);
    std::vector<Bytes> sent;
    // Device info requests are not sent by the setters and are left out, so only the setters'
    // records remain, in the order of the calls.
    for (testsupport::DeviceRequest const& request : node.Requests())
        if (request.code != Hardware::PanelRequest::DeviceInfo)
            sent.push_back(request.input);
    EXPECT_THAT(sent, ElementsAre(Bytes{31}, Bytes{12}, Bytes{0, 5, 26, 31}, Bytes{1, 0, 0, 0}));

    testsupport::ScopedLogRecorder recorder;
    // Every setter's request now fails, and each must log its own text.
    for (std::uint32_t code : {Rx5Requests::Greyscale, Rx5Requests::Contrast, Rx5Requests::Backlight})
        node.FailRequest(code, EIO);
    widget.SetContrast(1);
    widget.SetGreyscale({});
    widget.SetBacklight(false);
    for (char const* text : {"RX5k set contrast failure", "RX5k set greyscale failure", "RX5k set backlight failure"})
        EXPECT_THAT(recorder->Texts(), Contains(text));
}

} // namespace
