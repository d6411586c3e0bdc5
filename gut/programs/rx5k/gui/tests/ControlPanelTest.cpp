// The main screen's buttons, the control panel and the mode screen, worked
// with the panel's buttons.

#include "programs/rx5k/gui/RackNodeControlPanelWin.h"
#include "programs/rx5k/gui/RackNodeModeWindow.h"
#include "programs/rx5k/gui/RackNodeZubNetConfigWindow.h"
#include "programs/rx5k/gui/ScreenSupport.h"

#include "pellin/widgets/TinyText.h"
#include "pellin/widgets/TinyTextButton.h"
#include "pellin/widgets/TinyToolbar.h"
#include "programs/rx5k/settings/RackNodeUnlockDialog.h"
#include "programs/rx5k/tests/ScreenDriver.h"
#include "system/os/osplatform.h"
#include "system/os/osprogramrunner.h"
#include "system/qorlib/software_id.h"
#include "testsupport/system/FakeProgram.h"
#include "testsupport/system/ScopedEnv.h"

#include <gtest/gtest.h>

namespace {

using rx5ktest::ScreenDriver;
using screens::PanelPlatform;

// The texts of the toolbar's buttons, in order.
std::vector<std::wstring> ToolbarTexts(PegThing const& screen, std::uint16_t toolbarId)
{
    std::vector<std::wstring> texts;
    PegThing const* const toolbar = screen.Find(toolbarId, false);
    // A screen without that toolbar gives an empty list, so the caller's comparison fails with a
    // readable difference instead of a null being followed.
    if (!toolbar)
        return texts;
    // Children that are no text buttons are skipped. The texts keep the order of the siblings, so
    // a comparison with the result also checks the order of the buttons.
    for (PegThing const* child = toolbar->First(); child; child = child->Next())
        if (auto const* button = dynamic_cast<TinyTextButton const*>(child))
            texts.push_back(button->DataGet());
    return texts;
}

// The revision is shown for type 5 alone: "1" stays 1, while "2" and "3b" both read 2. Type 7 has
// the same name without a revision, and type 2 drops the revision even when there is one.
TEST(ControlPanelTitleTest, TheTitleByProductTypeAndRevision)
{
    struct Case {
        int type;
        wchar_t const* revision;
        wchar_t const* title;
    };
    // The first three numbers become "v3.7.1" and the fourth the "(b 1546)" behind it.
    software_id const version(3, 7, 1, 1546);
    for (Case const& c :
         {Case{2, L"", L"Art-Net v3.7.1 (b 1546)"}, Case{5, L"1", L"Zub 4 v3.7.1 (b 1546) HW rev 1"},
          Case{5, L"2", L"Zub 4 v3.7.1 (b 1546) HW rev 2"}, Case{5, L"3b", L"Zub 4 v3.7.1 (b 1546) HW rev 2"},
          Case{7, L"1", L"Zub 4 v3.7.1 (b 1546)"}, Case{2, L"1", L"Art-Net v3.7.1 (b 1546)"}}) {
        // The platform is passed to Title as an argument, so nothing has to be stood in for the
        // machine's here.
        PanelPlatform platform;
        platform.productType = c.type;
        platform.hardwareRevision = c.revision;
        EXPECT_EQ(RackNodeControlPanelWin::Title(platform, version), c.title) << c.type << " " << c.revision;
    }
}

// The buttons are judged by what they leave behind: the messages the panel's application kept, the
// settings stored, the alerts raised and the screen now on top.
class ControlPanelTest : public ::testing::Test {
protected:
    // The assertion leaves only this helper. A test that goes on to use the panel's pointer still
    // has to get it from Top itself.
    void OpenPanel()
    {
        m_main = m_screens.OpenMain();
        m_screens.Choose(RackNodeMainWindow::ControlPanelId);
        ASSERT_NE(ScreenDriver::Top<RackNodeControlPanelWin>(), nullptr);
    }
    // Looks through everything kept so far and removes nothing. A message from an earlier step
    // would match as well, so a test that repeats a step has to clear the list first.
    bool Kept(std::uint32_t mid, std::uint32_t data2) const
    {
        for (Gut::Message const& message : m_screens.panel.app.kept)
            if (message.GetMID() == mid && message.GetData2() == data2)
                return true;
        return false;
    }

    ScreenDriver m_screens;
    // Set when the main screen is opened and not deleted by the fixture. After a Destroy it
    // dangles until the next opening sets it again.
    RackNodeMainWindow* m_main = nullptr;
    // The reboot's runner meets a fake that fails, so its wait is not entered.
    testsupport::FakeProgram m_shutdown{"shutdown", 1};
    // With this set the hard reset only posts its quit message. The fake "shutdown" above would
    // record a call if the reboot were tried all the same.
    testsupport::ScopedEnv const m_noReboot{"GUT_NO_REBOOT", "1"};
};

TEST_F(ControlPanelTest, TheToolbarByPlatformAndTheModeScreen)
{
    struct Case {
        int type;
        bool standAlone;
        std::vector<std::wstring> toolbar;
        wchar_t const* modeTitle;
    };
    // "Mode" appears only on a stand-alone node, and its screen names the mode that the node is
    // not in: type 5 is offered Art-Net, type 2 Zub-Net. A null title marks the case without a
    // mode screen.
    for (Case const& c : {Case{5, false, {L"Watchdog", L"Backlight", L"Close"}, nullptr},
                          Case{5, true, {L"Watchdog", L"Backlight", L"Mode", L"Close"}, L"Change to Art-Net Mode"},
                          Case{2, true, {L"Watchdog", L"Backlight", L"Mode", L"Close"}, L"Change to Zub-Net Mode"}}) {
        SCOPED_TRACE(c.type);
        // The previous pass's platform went with its scope, so this starts from the machine's own
        // facts again, and only the two fields under test differ.
        PanelPlatform platform = PanelPlatform::Current();
        platform.productType = c.type;
        platform.standAloneArtNet = c.standAlone;
        // It has to stand before OpenPanel, because the panel chooses its buttons by the platform,
        // and it has to outlive the mode screen opened later in the pass.
        screens::ScopedPanelPlatform const standIn(platform);
        // Otherwise the quit message kept in the second case would satisfy the check in the third.
        m_screens.panel.app.kept.clear();
        OpenPanel();
        RackNodeControlPanelWin* const panel = ScreenDriver::Top<RackNodeControlPanelWin>();
        EXPECT_EQ(ToolbarTexts(*panel, RackNodeControlPanelWin::ToolbarId), c.toolbar);
        EXPECT_EQ(ScreenDriver::FocusedId(), RackNodeControlPanelWin::CloseId);
        if (c.modeTitle) {
            m_screens.Choose(RackNodeControlPanelWin::ModeId);
            ASSERT_NE(ScreenDriver::Top<RackNodeModeWindow>(), nullptr);
            auto const* title = dynamic_cast<TinyText const*>(ScreenDriver::Top<RackNodeModeWindow>()->Find(1, false));
            // Covers both a missing child and one of another type, since the cast of a null
            // pointer is null too.
            ASSERT_NE(title, nullptr);
            EXPECT_STREQ(title->DataGet(), c.modeTitle);
            if (c.type == 5)
                m_screens.ExpectPicture("mode_screen");
            // "Reboot" is the node's hard reset: the quit with code 0 here.
            m_screens.Choose(RackNodeModeWindow::RebootId);
            EXPECT_TRUE(Kept(Gut::MID_SYSTEM_EVENT, 0));
            m_screens.Choose(RackNodeModeWindow::CloseId);
        }
        // The same panel must be on top again, not a new one: the mode screen lay over it and was
        // closed.
        ASSERT_EQ(ScreenDriver::Top<RackNodeControlPanelWin>(), panel);
        m_screens.Choose(RackNodeControlPanelWin::CloseId);
        EXPECT_EQ(ScreenDriver::Top<RackNodeMainWindow>(), m_main);
        // Each pass opens a main screen of its own, so this one is removed while its platform
        // still stands.
        m_screens.Do([&] { PegThing::Destroy(m_main); });
    }
}

TEST_F(ControlPanelTest, HardResetLeavesThePanelOpenAndSoftResetClosesIt)
{
    OpenPanel();
    m_screens.ExpectPicture("control_panel");
    m_screens.Choose(RackNodeControlPanelWin::HardResetId);
    EXPECT_TRUE(Kept(Gut::MID_SYSTEM_EVENT, 0));
    EXPECT_NE(ScreenDriver::Top<RackNodeControlPanelWin>(), nullptr);
    EXPECT_TRUE(m_shutdown.Calls().empty()) << "never a reboot with GUT_NO_REBOOT";

    // The panel is still open after the hard reset, so the second button can be pressed without
    // opening it again.
    m_screens.Choose(RackNodeControlPanelWin::SoftResetId);
    EXPECT_TRUE(Kept(Gut::MID_CHANGE_STATE, 40));
    EXPECT_EQ(ScreenDriver::Top<RackNodeMainWindow>(), m_main);
}

TEST_F(ControlPanelTest, SetToDefaultsStoresTheDefaultsAndClosesThePanel)
{
    // All three start away from their defaults, so each check below proves a write: 12 becomes 1,
    // 7000 becomes 6600 and false becomes true.
    Node::persistentData->userNum = 12;
    Node::persistentData->portNum = 7000;
    Node::persistentData->watchdogOn = false;
    OpenPanel();
    m_screens.Choose(RackNodeControlPanelWin::DefaultsId);
    EXPECT_EQ(ScreenDriver::Top<RackNodeMainWindow>(), m_main);
    ASSERT_TRUE(ScreenDriver::Stored());
    EXPECT_EQ(ScreenDriver::Stored()->userNum, 1u);
    EXPECT_EQ(ScreenDriver::Stored()->portNum, 6600);
    EXPECT_TRUE(ScreenDriver::Stored()->watchdogOn);
    // The main screen shows the number too and has to follow the reset, not only the stored
    // settings.
    EXPECT_EQ(m_main->GetUserNum(), 1u);
    EXPECT_TRUE(Kept(Gut::MID_CHANGE_STATE, 40)) << "the port was not the default";
    EXPECT_TRUE(ScreenDriver::Alerts().empty());

    // A reset whose save fails says so.
    m_screens.BreakSettingsFile();
    // The first reset closed the panel, so it is opened again from the main screen.
    m_screens.Choose(RackNodeMainWindow::ControlPanelId);
    m_screens.Choose(RackNodeControlPanelWin::DefaultsId);
    EXPECT_EQ(ScreenDriver::Alerts(), std::vector<std::wstring>{L"Settings not saved"});
}

TEST_F(ControlPanelTest, LockThenTheRightPinReturnsToTheMainScreenOnDmx)
{
    Node::persistentData->pin = 2413;
    OpenPanel();
    m_screens.Choose(RackNodeControlPanelWin::LockId);
    auto* dialog = ScreenDriver::Top<RackNodeUnlockDialog>();
    ASSERT_NE(dialog, nullptr);
    // This alone would also hold with the panel still lying under the dialog, hence the look at
    // the main screen's sibling next.
    EXPECT_EQ(ScreenDriver::Top<RackNodeControlPanelWin>(), nullptr);
    EXPECT_EQ(m_main->Next(), nullptr) << "the control panel closed";
    ASSERT_TRUE(ScreenDriver::Stored());
    EXPECT_TRUE(ScreenDriver::Stored()->isLocked);
    m_screens.Type(*dialog->m_pinEdit, 2413, true);
    EXPECT_EQ(ScreenDriver::Top<RackNodeMainWindow>(), m_main);
    EXPECT_FALSE(ScreenDriver::Stored()->isLocked);
    // The next presses reach the main screen again, on "Dmx".
    m_screens.Press({PANEL_BUTTON_UP, PANEL_BUTTON_DOWN});
    EXPECT_EQ(ScreenDriver::FocusedId(), RackNodeMainWindow::DmxId);
}

TEST_F(ControlPanelTest, DmxBeforeAShowAlertsAndKeepsTheMainScreen)
{
    m_main = m_screens.OpenMain();
    // No button is chosen first: a newly opened main screen has the focus on "Dmx", so a bare
    // select presses it.
    m_screens.Select();
    EXPECT_EQ(ScreenDriver::Alerts(), std::vector<std::wstring>{L"Must connect to show to change DMX"});
    EXPECT_EQ(ScreenDriver::Top<RackNodeMainWindow>(), m_main);
    EXPECT_EQ(ScreenDriver::FocusedId(), RackNodeMainWindow::DmxId);

    // Unlike "Dmx", the network screen opens without a show.
    m_screens.Choose(RackNodeMainWindow::NetworkId);
    EXPECT_NE(ScreenDriver::Top<RackNodeZubNetConfigWindow>(), nullptr);
}

} // namespace
