// The watchdog and backlight dialogs, reached from the main screen through
// the control panel with the panel's buttons.

#include "programs/rx5k/gui/RackNodeBacklightDialog.h"
#include "programs/rx5k/gui/RackNodeControlPanelWin.h"
#include "programs/rx5k/gui/RackNodeWatchdogDialog.h"

#include "pellin/widgets/TinyCheckBox.h"
#include "pellin/widgets/TinyHandlers.h"
#include "programs/rx5k/tests/ScreenDriver.h"
#include "system/os/oswatchdog.h"

#include <gtest/gtest.h>

namespace {

using rx5ktest::ScreenDriver;

class SettingsDialogsTest : public ::testing::Test {
protected:
    // The main screen, then "Control panel" and the dialog's button.
    void OpenDialog(std::uint16_t button)
    {
        m_screens.OpenMain();
        m_screens.Choose(RackNodeMainWindow::ControlPanelId);
        ASSERT_NE(ScreenDriver::Top<RackNodeControlPanelWin>(), nullptr);
        m_screens.Choose(button);
    }
    static bool Checked(std::uint16_t id)
    {
        auto const* box = dynamic_cast<TinyCheckBox const*>(PegThing::mpPresentation->First()->Find(id));
        return box && box->IsChecked();
    }

    ScreenDriver m_screens;
};

TEST_F(SettingsDialogsTest, TheWatchdogDialogStoresOnlyAChangeAndCancelTouchesNothing)
{
    Node::persistentData->watchdogOn = true;
    m_screens.Do([] { SetNodeWatchdogOn(true); });
    OpenDialog(RackNodeControlPanelWin::WatchdogId);
    auto* dialog = ScreenDriver::Top<RackNodeWatchdogDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ScreenDriver::FocusedId(), RackNodeWatchdogDialog::CancelId);
    EXPECT_TRUE(dialog->m_autoReboot);
    m_screens.ExpectPicture("watchdog_dialog");

    // OK unchanged: no file, nothing applied.
    m_screens.Choose(RackNodeWatchdogDialog::OkId);
    EXPECT_EQ(ScreenDriver::Top<RackNodeControlPanelWin>() != nullptr, true) << "back on the control panel";
    EXPECT_FALSE(ScreenDriver::Stored());

    // Unticked, then cancelled: nothing changes.
    m_screens.Choose(RackNodeControlPanelWin::WatchdogId);
    m_screens.Choose(RackNodeWatchdogDialog::CheckBoxId);
    ASSERT_NE(ScreenDriver::Top<RackNodeWatchdogDialog>(), nullptr);
    EXPECT_FALSE(ScreenDriver::Top<RackNodeWatchdogDialog>()->m_autoReboot);
    m_screens.Choose(RackNodeWatchdogDialog::CancelId);
    EXPECT_TRUE(Node::persistentData->watchdogOn);
    EXPECT_TRUE(Os::Watchdog::IsEnabled());
    EXPECT_FALSE(ScreenDriver::Stored());

    // Unticked and OK: stored, and the watchdog goes off.
    m_screens.Choose(RackNodeControlPanelWin::WatchdogId);
    m_screens.Choose(RackNodeWatchdogDialog::CheckBoxId);
    m_screens.Choose(RackNodeWatchdogDialog::OkId);
    EXPECT_FALSE(Os::Watchdog::IsEnabled());
    ASSERT_TRUE(ScreenDriver::Stored());
    EXPECT_FALSE(ScreenDriver::Stored()->watchdogOn);
    EXPECT_TRUE(ScreenDriver::Alerts().empty());
}

struct BacklightCase {
    char const* name;
    unsigned int inUse;       // seconds given to the handler before
    bool shownPermanent;      // as the dialog opens
    unsigned int shown;       // the editor's value as it opens
    bool togglePermanent;     // "Permanent" selected once
    int typed;                // a value typed into the editor, or -1
    unsigned int shownAfter;  // the editor after the toggle and typing
    bool stored;              // whether "OK" stores anything
    unsigned int storedValue; // the stored time-out
};

void PrintTo(BacklightCase const& c, std::ostream* out)
{
    *out << c.name;
}

class BacklightDialogTest : public SettingsDialogsTest, public ::testing::WithParamInterface<BacklightCase> {};

TEST_P(BacklightDialogTest, OkStoresTheTimeoutOnlyWhenItChanged)
{
    BacklightCase const& c = GetParam();
    m_screens.Do([&] { SetNodeBacklightTimeout(c.inUse); });
    OpenDialog(RackNodeControlPanelWin::BacklightId);
    auto* dialog = ScreenDriver::Top<RackNodeBacklightDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ScreenDriver::FocusedId(), RackNodeBacklightDialog::CancelId);
    EXPECT_EQ(dialog->m_permanent, c.shownPermanent);
    EXPECT_EQ(Checked(RackNodeBacklightDialog::PermanentId), c.shownPermanent);
    EXPECT_EQ(dialog->m_timeoutEdit->value, c.shown);
    if (c.togglePermanent)
        m_screens.Choose(RackNodeBacklightDialog::PermanentId);
    if (c.typed >= 0)
        m_screens.Type(*dialog->m_timeoutEdit, static_cast<unsigned int>(c.typed));
    EXPECT_EQ(dialog->m_timeoutEdit->value, c.shownAfter);
    m_screens.Choose(RackNodeBacklightDialog::OkId);
    EXPECT_NE(ScreenDriver::Top<RackNodeControlPanelWin>(), nullptr);
    ASSERT_EQ(static_cast<bool>(ScreenDriver::Stored()), c.stored);
    if (c.stored) {
        EXPECT_EQ(ScreenDriver::Stored()->backlightTimeout, c.storedValue);
        EXPECT_EQ(GetNodeBacklightTimeout(), c.storedValue);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BacklightDialogTest,
    ::testing::Values(BacklightCase{"PermanentUncheckedOffersFiveMinutes", 0, true, 0, true, -1, 300, true, 300},
                      BacklightCase{"UnchangedStoresNothing", 60, false, 60, false, -1, 60, false, 0},
                      BacklightCase{"MadePermanent", 60, false, 60, true, -1, 0, true, 0},
                      BacklightCase{"ZeroTypedIsStoredAsZero", 60, false, 60, false, 0, 0, true, 0},
                      BacklightCase{"ANewTimeout", 60, false, 60, false, 125, 125, true, 125},
                      BacklightCase{"OneSecondWasRaisedToTwo", 1, false, 2, false, -1, 2, false, 0}),
    [](::testing::TestParamInfo<BacklightCase> const& info) { return std::string(info.param.name); });

TEST_F(SettingsDialogsTest, ThePermanentBacklightDialogAndCancel)
{
    m_screens.Do([] { SetNodeBacklightTimeout(0); });
    OpenDialog(RackNodeControlPanelWin::BacklightId);
    m_screens.ExpectPicture("backlight_permanent");
    m_screens.Choose(RackNodeBacklightDialog::PermanentId);
    m_screens.Choose(RackNodeBacklightDialog::CancelId);
    EXPECT_NE(ScreenDriver::Top<RackNodeControlPanelWin>(), nullptr);
    EXPECT_FALSE(ScreenDriver::Stored());
    EXPECT_EQ(Node::persistentData->backlightTimeout, 300u) << "the defaults, untouched";
    EXPECT_EQ(GetNodeBacklightTimeout(), 0u);
}

TEST_F(SettingsDialogsTest, AFailedSaveIsShownOnThePanel)
{
    m_screens.BreakSettingsFile();
    m_screens.Do([] { SetNodeWatchdogOn(true); });
    OpenDialog(RackNodeControlPanelWin::WatchdogId);
    m_screens.Choose(RackNodeWatchdogDialog::CheckBoxId);
    m_screens.Choose(RackNodeWatchdogDialog::OkId);
    EXPECT_EQ(ScreenDriver::Alerts(), std::vector<std::wstring>{L"Settings not saved"});
    EXPECT_FALSE(Node::persistentData->watchdogOn) << "in force, though not saved";
}

} // namespace
