// The main screen on the rack node's panel, drawn through the LCD frame
// buffer to the simulated front panel.

#include "programs/rx5k/gui/RackNodeMainWindow.h"

#include "pellin/peg/PegPresentationManager.h"
#include "pellin/widgets/TinyText.h"
#include "programs/rx5k/tests/PanelSandbox.h"
#include "testsupport/pellin/PanePicture.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/ScopedStringTable.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

std::string const References = std::string(GUT_RX5K_SOURCE) + "/gui";

void MainWindowMatches(rx5ktest::PanelSandbox const& panel, std::string const& name)
{
    testsupport::ExpectPaneMatchesReference(panel.Lcd(), References, name);
}

class RackNodeMainWindowTest : public ::testing::Test {
protected:
    RackNodeMainWindow* Open()
    {
        auto* window = new RackNodeMainWindow;
        PegThing::mpPresentation->Show(window);
        return window;
    }
    std::wstring Status() const { return RackNodeMainWindow::Get()->m_statusLine->DataGet(); }

    testsupport::ScopedStringTable m_texts{{{RackNodeMainWindow::ServerLabelText, L"Server:"}}};
    rx5ktest::PanelSandbox m_panel;
};

TEST_F(RackNodeMainWindowTest, TheLayoutReachesThePanelWithTheFocusOnDmx)
{
    RackNodeMainWindow* window = nullptr;
    EXPECT_EQ(m_panel.Run({[&] {
                               window = Open();
                               EXPECT_EQ(window->GetUserNum(), 0u) << "no number yet";
                               window->SetStateText(L"Running");
                               window->SetServerText(L"10.0.0.2@6600", true);
                               window->SetUserNum(7);
                               Os::Info(L"Ready\n", nullptr);
                           },
                           [&] {
                               EXPECT_EQ(window->GetUserNum(), 7u);
                               EXPECT_EQ(PegThing::mpPresentation->GetCurrentThing()->Id(), 6);
                               MainWindowMatches(m_panel, "main_window");
                           }}),
              0);
    std::vector<std::uint8_t> frame;
    EXPECT_GE(m_panel.Frames(&frame), 1u);
    ASSERT_EQ(frame.size(), PegLCDBuffer::FrameBytes);
    EXPECT_EQ(frame, std::vector<std::uint8_t>(m_panel.Lcd().Memory(), m_panel.Lcd().Memory() + frame.size()));

    // A whole redraw of the same picture sends nothing; a changed one one frame.
    std::size_t const sent = m_panel.Frames();
    m_panel.Run({[&] {
                     window->Invalidate();
                     PegThing::mpPresentation->Redraw();
                 },
                 [] {}});
    EXPECT_EQ(m_panel.Frames(), sent);
    m_panel.Run({[&] { window->SetUserNum(8); }, [] {}});
    EXPECT_EQ(m_panel.Frames(), sent + 1);
    PegThing::Destroy(window);
}

TEST_F(RackNodeMainWindowTest, MessagesJoinUntilANewlineAndTheNextOneReplacesTheLine)
{
    RackNodeMainWindow* window = nullptr;
    m_panel.Run({[&] {
                     window = Open();
                     Os::Info(L"a", nullptr);
                     Os::Info(L"b\n", nullptr);
                     EXPECT_EQ(Status(), L"ab ");
                 },
                 [&] {
                     MainWindowMatches(m_panel, "status_joined");
                     Os::Info(L"next\nline", nullptr);
                     EXPECT_EQ(Status(), L"next line") << "a newline inside is a space";
                     Os::Info(nullptr, nullptr);
                     EXPECT_EQ(Status(), L"next line");
                     window->ShowInfo(std::wstring(2000, L'x').c_str());
                     EXPECT_EQ(Status().size(), RackNodeMainWindow::StatusLimit);
                     Os::Info(L"\n", nullptr);
                     Os::Info(L"done", nullptr);
                     EXPECT_EQ(Status(), L"done");
                 }});
    PegThing::Destroy(window);
}

TEST_F(RackNodeMainWindowTest, ServerLinesAndACharacterOutsideTheFont)
{
    RackNodeMainWindow* window = nullptr;
    m_panel.Run({[&] {
                     window = Open();
                     window->SetServerText(L"10.0.0.2@6600", true);
                     window->SetServerText(L"No server", false);
                     EXPECT_STREQ(window->m_serverLine1->DataGet(), L"No server");
                     EXPECT_STREQ(window->m_serverLine2->DataGet(), L"");
                     // Past every font's range: drawn as the font's '?'.
                     window->SetStateText(L"Lamp \x263A on");
                 },
                 [&] { MainWindowMatches(m_panel, "no_server"); }});
    PegThing::Destroy(window);
}

TEST_F(RackNodeMainWindowTest, ATextOfAnotherThreadWaitsForTheRunThreadsNextTurn)
{
    RackNodeMainWindow* window = nullptr;
    m_panel.Run({[&] {
                     window = Open();
                     std::thread lan([] {
                         Os::Info(L"Found ", nullptr);
                         Os::Info(L"server\n", nullptr);
                     });
                     lan.join();
                     EXPECT_EQ(Status(), L"") << "no widget is touched off the run thread";
                 },
                 [&] { EXPECT_EQ(Status(), L"Found server "); }});
    PegThing::Destroy(window);
}

TEST(RackNodeMainWindowHookTest, TheSavedHookComesBackAndASecondWindowOverTheFirstTraps)
{
    testsupport::SavedFeedbackHooks hooks;
    auto const mine = [](wchar_t const*, unsigned int*) {};
    Os::Info = mine;
    delete new RackNodeMainWindow;
    EXPECT_EQ(Os::Info, mine);
    EXPECT_EQ(RackNodeMainWindow::Get(), nullptr);

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            auto* first = new RackNodeMainWindow;
            auto* second = new RackNodeMainWindow;
            delete first;
            delete second;
        },
        "Trap: 'Os::Info == Main_Info' is TRUE");
}

} // namespace
