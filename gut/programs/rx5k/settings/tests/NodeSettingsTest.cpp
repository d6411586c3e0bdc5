// The node's settings, panel lock and resets on the panel application, with
// the settings file in a directory of the test's own.

#include "programs/rx5k/settings/NodeSettings.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "pellin/peg/PegPresentationManager.h"
#include "pellin/widgets/TinyHandlers.h"
#include "pellin/widgets/TinyNumEdit.h"
#include "playback/merrow/api/PlaybackAPI.h"
#include "programs/rx5k/gui/RackNodeMainWindow.h"
#include "programs/rx5k/settings/RackNodeUnlockDialog.h"
#include "programs/rx5k/tests/PanelSandbox.h"
#include "system/os/osplatform.h"
#include "system/os/osprogramrunner.h"
#include "system/os/oswatchdog.h"
#include "testsupport/system/ChildProcess.h"
#include "testsupport/system/FakeProgram.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedEnv.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lumadex::PersistentNodeData;

class NodeSettingsTest : public ::testing::Test {
protected:
    NodeSettingsTest()
    {
        Node::persistentData = new PersistentNodeData;
        std::string const path = m_dir / "client_settings.%";
        Node::persistentDataFile = Comm::ObjectFile(std::wstring(path.begin(), path.end()));
    }
    ~NodeSettingsTest() override
    {
        m_panel.Run({[] {
            SetNodeLocked(false);
            SetNodeWatchdogOn(false);
        }});
        Node::persistentData = nullptr;
        Node::persistentDataFile = Comm::ObjectFile(qor::gstring());
    }

    std::size_t Count(std::string const& text) const { return m_log->Count(Os::Log::Debug, text); }
    bool LanRestartAsked() const
    {
        for (Gut::Message const& message : m_panel.app.kept)
            if (message.GetMID() == Gut::MID_CHANGE_STATE && message.GetData2() == 40)
                return true;
        return false;
    }
    static std::size_t UnlockDialogs()
    {
        std::size_t count = 0;
        for (PegThing* thing = PegThing::mpPresentation->First(); thing; thing = thing->Next())
            count += dynamic_cast<RackNodeUnlockDialog*>(thing) != nullptr;
        return count;
    }
    // The settings file as the next start reads it.
    static Comm::ConstObjectRef<PersistentNodeData> Stored()
    {
        Comm::ObjectFile const& file = Node::persistentDataFile;
        return Comm::ObjectFile::ReadObject(file.GetPath(), nullptr, file.IsText(), file.GetArchiveId(), throw_off,
                                            Comm::ObjectFile::Dummy);
    }
    // Presses and releases of the panel's buttons, as the reader pushes them.
    void Press(std::uint16_t button)
    {
        for (std::int16_t pressed : {1, 0}) {
            PegMessage msg;
            msg.wType = button;
            msg.iData = pressed;
            msg.pTarget = &m_panel.app;
            PegThing::mpMessageQueue->Push(msg);
        }
    }
    // Each digit stepped up from 0 with select, down to the next, and down
    // past the last to accept.
    void TypePin(std::vector<int> const& digits)
    {
        Press(PANEL_BUTTON_SELECT);
        for (int digit : digits) {
            for (int i = 0; i < digit; ++i)
                Press(PANEL_BUTTON_SELECT);
            Press(PANEL_BUTTON_DOWN);
        }
    }

    testsupport::TempDir m_dir;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"NodeSettingsTest"};
    testsupport::ScopedLogMask m_debug{(NodeAppLogContext(), "NodeApp"), Os::Log::All};
    rx5ktest::PanelSandbox m_panel;
};

TEST_F(NodeSettingsTest, AResetRestartsTheLanOnlyWhenThePortWasNotTheDefault)
{
    for (std::uint16_t port : {std::uint16_t{6600}, std::uint16_t{7000}}) {
        m_panel.app.kept.clear();
        Node::persistentData->portNum = port;
        Node::persistentData->userNum = 9;
        Node::persistentData->backlightTimeout = 60;
        bool reset = false;
        m_panel.Run({[&] {
                         auto* window = new RackNodeMainWindow;
                         PegThing::mpPresentation->Show(window);
                         reset = ResetNodeSettings();
                         EXPECT_EQ(window->GetUserNum(), 1u);
                         EXPECT_EQ(GetNodeBacklightTimeout(), 300u);
                         PegThing::Destroy(window);
                     },
                     [] {}});
        EXPECT_TRUE(reset);
        EXPECT_EQ(LanRestartAsked(), port != 6600) << port;
        ASSERT_TRUE(Stored());
        EXPECT_EQ(Stored()->portNum, 6600);
        EXPECT_EQ(Stored()->userNum, 1u);
    }
}

TEST_F(NodeSettingsTest, SettersActOnlyOnAChangeAndABacklightSecondIsStoredAsTwo)
{
    m_panel.Run({[&] {
        SetNodeBacklightTimeout(1);
        EXPECT_EQ(TinyBacklightHandler::Get()->timeoutTicks, 40u);
        SetNodeBacklightTimeout(1);
        SetNodeBacklightTimeout(0);
        SetNodeBacklightTimeout(0);
        SetNodeWatchdogOn(true);
        SetNodeWatchdogOn(true);
        EXPECT_TRUE(IsNodeWatchdogOn());
        SetNodeLocked(false);
    }});
    EXPECT_EQ(Count("Setting backlight timeout to 1s"), 2u) << "2 s was stored, so 1 s applies again";
    EXPECT_EQ(Count("Setting backlight timeout to permanent"), 1u);
    EXPECT_EQ(Count("Setting watchdog to true"), 1u);
    EXPECT_EQ(Count("Setting node locked to false"), 0u) << "no dialog to close";
}

TEST_F(NodeSettingsTest, TheRightPinTypedOnThePanelUnlocksItAndAWrongOneLeavesTheDialog)
{
    Node::persistentData->pin = 1203;
    Node::persistentData->isLocked = true;
    RackNodeUnlockDialog* dialog = nullptr;
    m_panel.Run({[&] {
        ASSERT_TRUE(ApplyNodeSettings());
        SetNodeLocked(true);
        EXPECT_EQ(UnlockDialogs(), 1u);
        dialog = dynamic_cast<RackNodeUnlockDialog*>(PegThing::mpPresentation->First());
        EXPECT_EQ(PegThing::mpPresentation->GetCurrentThing()->Id(), RackNodeUnlockDialog::PinEditId);
        TypePin({1, 2, 0, 4});
    }});
    ASSERT_NE(dialog, nullptr);
    // The keys the button handler makes come behind its button messages.
    EXPECT_TRUE(m_panel.RunUntil([&] { return !dialog->m_pinEdit->editing && dialog->m_pinEdit->value == 1204; }))
        << "the typed digits stay";
    EXPECT_TRUE(IsNodeLocked()) << "a wrong PIN";
    // The edit starts again on the first digit: keep 1, 2, 0 and step 4 round to 3.
    m_panel.Run({[&] { TypePin({0, 0, 0, 9}); }});
    EXPECT_TRUE(m_panel.RunUntil([] { return !IsNodeLocked(); }));
    EXPECT_FALSE(IsNodeLocked());
    EXPECT_FALSE(Node::persistentData->isLocked);
    ASSERT_TRUE(Stored());
    EXPECT_FALSE(Stored()->isLocked);
    EXPECT_EQ(Count("Setting node locked to true"), 1u);
    for (testsupport::LogRecord const& record : m_log->Records())
        EXPECT_EQ(record.text.find("1203"), std::string::npos) << record.text;
}

TEST_F(NodeSettingsTest, AStoredPinAboveFourDigitsGetsAFifthDigit)
{
    Node::persistentData->pin = 12345;
    EXPECT_EQ(RackNodeUnlockDialog::PinDigits(), 5u);
    Node::persistentData->pin = 9999;
    EXPECT_EQ(RackNodeUnlockDialog::PinDigits(), 4u);
}

TEST_F(NodeSettingsTest, AFailedWriteIsReportedAndLeavesTheFileAsItWas)
{
    Node::persistentData->userNum = 5;
    ASSERT_TRUE(SaveNodeSettings());
    Node::persistentData->userNum = 6;
    EXPECT_EQ(testsupport::RunWithFileSizeLimit([] { return SaveNodeSettings(); }), 0);
    ASSERT_TRUE(Stored());
    EXPECT_EQ(Stored()->userNum, 5u);
    Node::persistentData = nullptr;
    EXPECT_FALSE(SaveNodeSettings());
    EXPECT_FALSE(ApplyNodeSettings());
    EXPECT_FALSE(ResetNodeSettings());
}

TEST_F(NodeSettingsTest, ASoftResetInterruptsTheEngineAndAHardResetRebootsWhereItCanThenQuits)
{
    std::uint32_t const interrupts = PlaybackAPI::InterruptCount();
    m_panel.Run({[] { NodeSoftReset(); }, [] {}});
    EXPECT_EQ(PlaybackAPI::InterruptCount(), interrupts + 1);
    EXPECT_TRUE(LanRestartAsked());

    // The runner's "shutdown" is a fake that fails, so that the reboot's
    // wait is not entered; nothing reaches the machine.
    testsupport::FakeProgram shutdown("shutdown", 1);
    ASSERT_EQ(Os::ProgramRunner::GetPath("shutdown"), shutdown.Path());
    bool const hardwareReset = Os::Platform().IsHardwareResetSupported();
    for (char const* noReboot : {"1", "0"}) {
        testsupport::ScopedEnv const env("GUT_NO_REBOOT", noReboot);
        m_panel.app.kept.clear();
        m_panel.Run({[] { NodeHardReset(); }, [] {}});
        // The quit with code 0 that the framework makes of it.
        ASSERT_EQ(m_panel.app.kept.size(), 1u);
        EXPECT_EQ(m_panel.app.kept[0].GetMID(), Gut::MID_SYSTEM_EVENT);
        EXPECT_EQ(m_panel.app.kept[0].GetData1(), 0u);
        EXPECT_EQ(m_panel.app.kept[0].GetData2(), 0u);
    }
    std::vector<std::vector<std::string>> const expected =
        hardwareReset ? std::vector<std::vector<std::string>>{{"-r", "0"}} : std::vector<std::vector<std::string>>{};
    EXPECT_EQ(shutdown.Arguments(), expected) << "asked only where allowed and the hardware resets";
}

} // namespace
