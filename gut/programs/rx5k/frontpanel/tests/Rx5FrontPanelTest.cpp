// The front-panel reader on the simulated panel "umfp0": the device's button
// reports become the panel's button messages on the application's loop.

#include "programs/rx5k/frontpanel/Rx5FrontPanel.h"

#include "programs/rx5k/Syslogger.h"
#include "programs/rx5k/tests/PanelSandbox.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Pushed = std::pair<std::uint16_t, std::int16_t>;
using testing::ElementsAre;

// Press of the middle button, then its release.
Bytes const MiddlePressRelease{0x50, 0x4D, 0x52, 0x4D};

class Rx5FrontPanelTest : public ::testing::Test {
protected:
    ~Rx5FrontPanelTest() override
    {
        m_panel.Run({[] {
            Rx5FrontPanelStop();
            Syslogger::End();
        }});
    }
    void Initialize()
    {
        m_panel.Run({[] { Rx5FrontPanelInitialize(); }});
    }
    // The button messages that reached the application, once `count` came.
    std::vector<Pushed> Buttons(std::size_t count)
    {
        m_panel.RunUntil([&] { return m_panel.app.buttons.size() >= count; });
        std::vector<Pushed> seen;
        for (PegMessage const& msg : m_panel.app.buttons) {
            EXPECT_EQ(msg.pTarget, static_cast<PegThing*>(&m_panel.app));
            EXPECT_EQ(msg.pSource, nullptr);
            seen.emplace_back(msg.wType, msg.iData);
        }
        m_panel.app.buttons.clear();
        return seen;
    }
    static bool PanelNodes(std::size_t count)
    {
        return testsupport::Eventually(
            [&] {
                return Hardware::WidgetManager::GetClassMapData(&Hardware::GUID_DEVINTERFACE_QVXUMRX5FPD).size() ==
                       count;
            },
            10000);
    }

    testsupport::ScopedLogRecorder m_log;
    rx5ktest::PanelSandbox m_panel;
};

TEST_F(Rx5FrontPanelTest, EachButtonsPressAndReleaseBecomeItsMessage)
{
    Initialize();
    EXPECT_EQ(m_log->Count(Os::Log::Information, "Looking for rx5k front panel"), 1u);
    ASSERT_TRUE(m_panel.Node().Report(MiddlePressRelease));
    EXPECT_THAT(Buttons(2), ElementsAre(Pushed{0x4002, 1}, Pushed{0x4002, 0}));
    // The third button pressed and the first released.
    ASSERT_TRUE(m_panel.Node().Report({0x50, 0x58, 0x52, 0x4C}));
    EXPECT_THAT(Buttons(2), ElementsAre(Pushed{0x4004, 1}, Pushed{0x4003, 0}));
}

TEST_F(Rx5FrontPanelTest, AnUnknownButtonIsOnlyLogged)
{
    Hardware::Rx5Widget::ButtonEvent fourth(3, 1);
    Rx5ButtonReader(Hardware::WidgetMapData(), nullptr, &fourth);
    Rx5ButtonReader(Hardware::WidgetMapData(), nullptr, nullptr);
    EXPECT_EQ(m_log->Count(Os::Log::Warning, "Unexpected button event from rx5 front panel"), 1u);
    EXPECT_TRUE(Buttons(0).empty());
}

TEST_F(Rx5FrontPanelTest, ThePanelPluggedInAgainResumesAndAnotherDevicesRemovalLeavesIt)
{
    Initialize();
    testsupport::SimulatedNode& other = m_panel.Simulator().Plug(&Hardware::GUID_DEVINTERFACE_QVXUMRX5FPD, 1);
    ASSERT_TRUE(PanelNodes(2));
    other.Unplug();
    ASSERT_TRUE(PanelNodes(1));
    EXPECT_TRUE(testsupport::Eventually(
        [&] { return m_log->Count(Os::Log::Warning, "RX5k front panel has been removed") == 1; }, 5000));
    ASSERT_TRUE(m_panel.Node().Report(MiddlePressRelease)) << "still read";
    EXPECT_THAT(Buttons(2), ElementsAre(Pushed{0x4002, 1}, Pushed{0x4002, 0}));

    m_panel.Node().Unplug();
    ASSERT_TRUE(PanelNodes(0));
    testsupport::SimulatedNode& again = m_panel.Simulator().Plug(&Hardware::GUID_DEVINTERFACE_QVXUMRX5FPD, 0);
    ASSERT_TRUE(PanelNodes(1));
    EXPECT_TRUE(testsupport::Eventually(
        [&] { return m_log->Count(Os::Log::Warning, "RX5k front panel has been inserted") >= 1; }, 5000));
    ASSERT_TRUE(again.WaitUntilRead());
    ASSERT_TRUE(again.Report(MiddlePressRelease));
    EXPECT_THAT(Buttons(2), ElementsAre(Pushed{0x4002, 1}, Pushed{0x4002, 0}));
}

TEST_F(Rx5FrontPanelTest, APanelMissingAtTheStartIsPickedUpAndTheStopEndsTheReading)
{
    m_panel.Node().Unplug();
    ASSERT_TRUE(PanelNodes(0));
    Initialize();
    EXPECT_EQ(m_log->Count(Os::Log::Warning, "Unable to find rx5 front panel"), 1u);
    testsupport::SimulatedNode& later = m_panel.Simulator().Plug(&Hardware::GUID_DEVINTERFACE_QVXUMRX5FPD, 0);
    ASSERT_TRUE(later.WaitUntilRead(10000));
    ASSERT_TRUE(later.Report(MiddlePressRelease));
    EXPECT_THAT(Buttons(2), ElementsAre(Pushed{0x4002, 1}, Pushed{0x4002, 0}));

    m_panel.Run({[] { Rx5FrontPanelStop(); }});
    EXPECT_EQ(m_log->Count(Os::Log::Information, "Stopping front panel reader"), 1u);
    later.Report(MiddlePressRelease, 300);
    m_panel.RunUntil([] { return false; }, 300);
    EXPECT_TRUE(m_panel.app.buttons.empty()) << "the reader is gone";
}

} // namespace
