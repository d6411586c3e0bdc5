/*
 * Covers the screen that owns the LCD pane: its palette, inverted colours, moves and dotted
 * frames, and the C-style hooks that reach it through PegThing::mpScreen. Drawing goes from the
 * screen to the pane inside a pass, and the results are read from the pane. BLACK, WHITE and the
 * two greys are process-wide variables and mpScreen is a static, so each test must leave them as
 * it found them.
 */
#include "pellin/screen/PegLCDMultiScreen.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/frontpanel/Rx5Widget.h"
#include "pellin/screen/FrontPanelHooks.h"
#include "pellin/screen/tests/PanelFixture.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

using pellintest::Colors;
using pellintest::Panel;
using testing::ElementsAre;

namespace {

// Copies the bytes out, so a result stays as it was when the screen's palette changes later.
std::vector<std::uint8_t> Palette(PegScreen const& screen)
{
    int length = 0;
    std::uint8_t const* data = screen.GetPalette(&length);
    return std::vector<std::uint8_t>(data, data + length);
}

TEST(PegLCDMultiScreenTest, ThePaletteReadsBackAndACallPastItsEndIsCut)
{
    Panel panel;
    PegScreen& screen = *panel.screen;
    EXPECT_EQ(screen.NumColors(), 4);
    EXPECT_THAT(Palette(screen), ElementsAre(3, 2, 1, 0));
    std::uint8_t const more[3] = {7, 8, 9};
    // Starting at 6 makes the palette grow from 4 to 9 bytes, with the gap at 4 and 5 set to 0.
    // The later call at 1 lies inside it and does not shorten it.
    screen.SetPalette(6, 3, more);
    EXPECT_THAT(Palette(screen), ElementsAre(3, 2, 1, 0, 0, 0, 7, 8, 9));
    screen.SetPalette(1, 2, more);
    EXPECT_EQ(Palette(screen).size(), 9u);

    testsupport::ScopedLogRecorder recorder;
    std::vector<std::uint8_t> const big(100, 5);
    // 700 + 100 would end at 800, so only the first 68 bytes are kept and the length stops at 768.
    screen.SetPalette(700, 100, big.data());
    EXPECT_EQ(Palette(screen).size(), 768u);
    EXPECT_EQ(Palette(screen).back(), 5);
    EXPECT_EQ(recorder->Count(Os::Log::Warning, "Palette of 100 bytes from 700 cut at 768 bytes"), 1u);
    screen.ResetPalette();
    EXPECT_THAT(Palette(screen), ElementsAre(3, 2, 1, 0));
}

TEST(PegLCDMultiScreenTest, AnInvertedScreenDrawsLightOnDark)
{
    {
        // The second argument asks for inversion, and building the panel swaps the colour
        // variables. The checks here are EXPECTs: an ASSERT that failed would leave the test
        // before the swap back at its end.
        Panel panel(false, true);
        EXPECT_EQ(BLACK, 0);
        EXPECT_EQ(WHITE, 3);
        EXPECT_EQ(DARKGRAY, 1);
        EXPECT_EQ(LIGHTGRAY, 2);
        PegWindow* window = panel.AddWindow(PegRect(0, 0, 159, 39));
        panel.Pass(window->mReal, [&] {
            window->Draw();
            PegThing::mpScreen->Line(window, 0, 0, 9, 0, Colors(BLACK, BLACK), 1);
        });
        EXPECT_EQ(panel.Lcd().Pixel(0, 0), 0);
        EXPECT_EQ(panel.Lcd().Pixel(0, 1), 3);
    }
    // The variables stay swapped for the process; the other tests want them plain.
    std::swap(BLACK, WHITE);
    std::swap(DARKGRAY, LIGHTGRAY);
}

TEST(PegLCDMultiScreenTest, MovesAndDottedFramesGoThroughThePane)
{
    Panel panel;
    PegWindow* window = panel.AddWindow(PegRect(0, 0, 159, 39));
    PegScreen& screen = *PegThing::mpScreen;
    panel.Pass(window->mReal, [&] {
        screen.Rectangle(window, PegRect(0, 0, 3, 1), Colors(3, 3, true), 0);
        // The copy lands two columns right and one row down, and the source area keeps its pixels.
        screen.RectMove(window, PegRect(0, 0, 3, 1), PegPoint{2, 1});
        screen.InvertDottedFrame(window, PegRect(10, 10, 14, 12));
    });
    EXPECT_THAT(pellintest::Region(panel.Lcd(), PegRect(0, 0, 6, 2)), ElementsAre("####...", "######.", "..####."));
    EXPECT_THAT(pellintest::Region(panel.Lcd(), PegRect(10, 10, 14, 12)), ElementsAre("#.#.#", ".....", "#.#.#"));
    // The frame is XORed, so drawing it a second time gives back the old pixels.
    panel.Pass(window->mReal, [&] { screen.InvertDottedFrame(window, PegRect(10, 10, 14, 12)); });
    EXPECT_THAT(pellintest::Region(panel.Lcd(), PegRect(10, 10, 14, 12)), ElementsAre(".....", ".....", "....."));
}

TEST(FrontPanelHooksTest, WithoutAnLcdScreenTheHooksDoNothing)
{
    // A screen left behind by an earlier test would make the checks below meaningless, so the test
    // stops here.
    ASSERT_EQ(PegThing::mpScreen, nullptr);
    EXPECT_EQ(os_set_backlight(1), 0);
    EXPECT_EQ(os_change_lcd_contrast(1), 1);
    EXPECT_EQ(os_init_frontpanel(), 0);
    EXPECT_EQ(os_get_backlight_state(), 1);
    EXPECT_EQ(os_update_lcd(), 0);
    EXPECT_EQ(os_monitor_fpanel(true), 0);
}

TEST(FrontPanelHooksTest, OnTheFrontPanelTheyReachItsBacklightAndContrastByTheLowByte)
{
    namespace Request = Hardware::Rx5Request;
    testsupport::DeviceSimulator sim;
    sim.DefineRequest(Request::Greyscale, 4, 0);
    sim.DefineRequest(Request::Contrast, 1, 0);
    sim.DefineRequest(Request::Backlight, 4, 0);
    testsupport::SimulatedNode& node = sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMRX5FPD, 0);
    Panel panel(true);
    unsigned char const contrast = PegLCDBuffer::Contrast();
    // 0x100 is not zero but its low byte is, so it switches the light off and, for the contrast
    // below, means one step down.
    EXPECT_EQ(os_set_backlight(0x100), 1);
    EXPECT_EQ(os_set_backlight(1), 1);
    EXPECT_EQ(os_change_lcd_contrast(0x100), 1);
    std::vector<std::vector<std::uint8_t>> backlight;
    std::vector<std::vector<std::uint8_t>> contrasts;
    for (testsupport::DeviceRequest const& request : node.Requests()) {
        if (request.code == Request::Backlight)
            backlight.push_back(request.input);
        if (request.code == Request::Contrast)
            contrasts.push_back(request.input);
    }
    EXPECT_THAT(backlight, ElementsAre(std::vector<std::uint8_t>{0, 0, 0, 0}, std::vector<std::uint8_t>{1, 0, 0, 0}));
    ASSERT_EQ(contrasts.size(), 1u);
    // The contrast is shared by the whole process and depends on earlier tests, hence the
    // comparison with the value read above: 15 gives 14, and 0 stays 0.
    EXPECT_EQ(contrasts[0][0], contrast > 0 ? contrast - 1 : 0);
}

} // namespace
