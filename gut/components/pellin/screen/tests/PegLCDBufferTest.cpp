/*
 * Checks the LCD pane from two sides: what reaches the front panel device, and which pixels the
 * drawing calls store. The device tests plug a simulated node, draw inside passes and read back
 * the requests and frames the node received. A frame goes out when the outermost pass ends and the
 * picture differs from what the device holds; a failed write leaves the picture in memory for a
 * later pass. The remaining tests call the pane directly and compare small regions, with no device
 * involved.
 */
#include "pellin/screen/PegLCDBuffer.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/frontpanel/Rx5Widget.h"
#include "pellin/screen/tests/PanelFixture.h"
#include "system/os/osplatform.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedProductType.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using pellintest::Colors;
using pellintest::Panel;
using pellintest::Region;
using testing::ElementsAre;

namespace Request = Hardware::Rx5Request;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The rack node with its front panel plugged as "umfp0".
class FrontPanelTest : public testing::Test {
protected:
    // The node is plugged here, before a test body builds its Panel, so the panel finds a device
    // from the start. The first number of each request is its input size, as the bytes checked in
    // the tests show: 4, 1 and 4.
    FrontPanelTest() : m_type(Os::ProductRx5200)
    {
        m_sim.DefineRequest(Request::Greyscale, 4, 0);
        m_sim.DefineRequest(Request::Contrast, 1, 0);
        m_sim.DefineRequest(Request::Backlight, 4, 0);
        m_node = &m_sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMRX5FPD, 0);
    }

    // Asks the platform rather than returning true, so the tests depend on the product type that
    // m_type has set.
    static bool DevicePresent() { return Os::Platform().GetQorProductType() == Os::ProductRx5200; }

    // Keeps the node's own order and is cumulative: a later call returns the earlier requests
    // again, which is why the contrast test counts 20 and then 60.
    std::vector<Bytes> Sent(testsupport::SimulatedNode const& node, std::uint32_t code) const
    {
        std::vector<Bytes> sent;
        for (testsupport::DeviceRequest const& request : node.Requests())
            if (request.code == code)
                sent.push_back(request.input);
        return sent;
    }
    // The widget manager sees that many panel nodes, in its own time.
    static bool PanelNodes(std::size_t count)
    {
        // After an unplug the tests wait for 0 before they plug again. Otherwise a stale entry
        // could satisfy the wait for 1 while the new node is still unknown.
        return testsupport::Eventually(
            [&] {
                return Hardware::WidgetManager::GetClassMapData(&Hardware::GUID_DEVINTERFACE_QVXUMRX5FPD).size() ==
                       count;
            },
            10000);
    }
    // One changed pass: the whole frame or nothing.
    std::size_t FrameWritten(testsupport::SimulatedNode& node, unsigned int timeoutMs = 2000)
    {
        // Returns the number of bytes that arrived. The tests use it to show silence: they expect
        // 0 and pass a short timeout of 200.
        return node.ReadOutput(PegLCDBuffer::FrameBytes, timeoutMs).size();
    }

    // Declared before the simulator, so the product type is set before it starts and is given back
    // only after it is gone.
    testsupport::ScopedProductType m_type;
    testsupport::DeviceSimulator m_sim;
    testsupport::SimulatedNode* m_node = nullptr;
};

TEST_F(FrontPanelTest, GreyLevelsGoOutOnceAndOnlyChangedPassesWriteOneWholeFrame)
{
    ASSERT_TRUE(DevicePresent());
    Panel panel(DevicePresent());
    // One element in the list means one request, sent while the Panel was built and before any
    // drawing.
    EXPECT_THAT(Sent(*m_node, Request::Greyscale), ElementsAre(Bytes{0, 5, 26, 31}));
    PegWindow* window = panel.AddWindow(PegRect(0, 0, 159, 39));

    // The panel starts all white, as the device does: nothing to send.
    panel.Pass(window->mReal, [&] { window->Draw(); });
    EXPECT_EQ(FrameWritten(*m_node, 200), 0u);

    PegColor const black = Colors(BLACK, BLACK, true);
    panel.Pass(PegRect(0, 0, 159, 39), [&] {
        // Nested passes send once, at the end of the outermost.
        panel.screen->BeginDraw(window);
        PegThing::mpScreen->Rectangle(window, PegRect(10, 5, 19, 9), black, 0);
        panel.screen->EndDraw();
        // Drawn after the inner EndDraw. Had that one sent the frame, the bytes read below would
        // lack row 39.
        PegThing::mpScreen->Line(window, 0, 39, 159, 39, black, 1);
    });
    Bytes const frame = m_node->ReadOutput(PegLCDBuffer::FrameBytes);
    ASSERT_EQ(frame.size(), PegLCDBuffer::FrameBytes);
    // One byte per pixel, row by row: pixel (10, 5) is at 5 * 160 + 10 = 810. The rectangle
    // includes its corners, so (19, 9) is black while (10, 4), one row above, stays 0.
    EXPECT_EQ(frame[5 * 160 + 10], 3);
    EXPECT_EQ(frame[9 * 160 + 19], 3);
    EXPECT_EQ(frame[4 * 160 + 10], 0);
    EXPECT_EQ(frame[39 * 160 + 80], 3);
    EXPECT_EQ(Bytes(panel.Lcd().Memory(), panel.Lcd().Memory() + PegLCDBuffer::FrameBytes), frame);

    // The same picture again: nothing goes out.
    panel.Pass(PegRect(0, 0, 159, 39), [&] {
        // The window first paints over the old picture, so the memory differs for a while. Only
        // the state at the end of the pass counts, and that equals the last frame.
        window->Draw();
        PegThing::mpScreen->Rectangle(window, PegRect(10, 5, 19, 9), black, 0);
        PegThing::mpScreen->Line(window, 0, 39, 159, 39, black, 1);
    });
    EXPECT_EQ(FrameWritten(*m_node, 200), 0u);
    // A pass that invalidated nothing sends nothing either.
    panel.screen->BeginDraw(window);
    // BeginDraw called directly leaves the pass without an invalid area, so this line is clipped
    // away and the picture stays as sent.
    PegThing::mpScreen->Line(window, 0, 0, 159, 0, black, 1);
    panel.screen->EndDraw();
    EXPECT_EQ(FrameWritten(*m_node, 200), 0u);
}

TEST_F(FrontPanelTest, AFailedWriteDropsThePanelAndTheNextChangedPassReopensIt)
{
    Panel panel(DevicePresent());
    PegWindow* window = panel.AddWindow(PegRect(0, 0, 159, 39));
    testsupport::ScopedLogRecorder recorder;
    m_node->HangUp();
    // The write fails, yet the black line stays in the pane's memory and turns up in the next
    // frame that gets through.
    panel.Pass(window->mReal, [&] { PegThing::mpScreen->Line(window, 0, 0, 9, 0, Colors(BLACK, BLACK), 1); });
    EXPECT_EQ(recorder->Count(Os::Log::Error, "Screen write failure"), 1u);

    // Unplugged and plugged again: the changed frame reaches the new node.
    m_node->Unlink();
    ASSERT_TRUE(PanelNodes(0));
    testsupport::SimulatedNode& again = m_sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMRX5FPD, 0);
    ASSERT_TRUE(PanelNodes(1));
    panel.Pass(window->mReal, [&] { PegThing::mpScreen->Line(window, 0, 1, 9, 1, Colors(BLACK, BLACK), 1); });
    Bytes const frame = again.ReadOutput(PegLCDBuffer::FrameBytes);
    ASSERT_EQ(frame.size(), PegLCDBuffer::FrameBytes);
    // Row 0 comes from the pass whose write failed and row 1 from the one after, so the new node
    // gets the full picture and not just the last change.
    EXPECT_EQ(frame[0], 3);
    EXPECT_EQ(frame[160], 3);
    // The image the new node holds is not sent again.
    panel.Pass(window->mReal, [&] { PegThing::mpScreen->Line(window, 0, 1, 9, 1, Colors(BLACK, BLACK), 1); });
    EXPECT_EQ(FrameWritten(again, 200), 0u);
}

TEST_F(FrontPanelTest, NoPanelNodeIsLoggedAndTheFrameWaitsForIt)
{
    Panel panel(DevicePresent());
    PegWindow* window = panel.AddWindow(PegRect(0, 0, 159, 39));
    // Unplugged after the Panel was built but before its first pass, so the search for the device
    // fails here rather than a write.
    m_node->Unplug();
    ASSERT_TRUE(PanelNodes(0));
    testsupport::ScopedLogRecorder recorder;
    panel.Pass(window->mReal, [&] { PegThing::mpScreen->Line(window, 0, 0, 9, 0, Colors(BLACK, BLACK), 1); });
    EXPECT_GE(recorder->Count(Os::Log::Error, "Unable to find LCD device"), 1u);
    testsupport::SimulatedNode& back = m_sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMRX5FPD, 0);
    ASSERT_TRUE(PanelNodes(1));
    panel.Pass(window->mReal, [&] { PegThing::mpScreen->Line(window, 0, 2, 9, 2, Colors(BLACK, BLACK), 1); });
    Bytes const frame = back.ReadOutput(PegLCDBuffer::FrameBytes);
    ASSERT_EQ(frame.size(), PegLCDBuffer::FrameBytes);
    // Row 0 was drawn while no node was there, row 2 after its return; both arrive in one frame.
    EXPECT_EQ(frame[0], 3);
    EXPECT_EQ(frame[2 * 160], 3);
}

TEST_F(FrontPanelTest, ContrastStaysWithinItsRangeAndEveryStepIsSent)
{
    Panel panel(DevicePresent());
    for (int i = 0; i < 20; ++i)
        panel.screen->ChangeContrast(true);
    std::vector<Bytes> up = Sent(*m_node, Request::Contrast);
    // Counting starts at 15: the first step sends 16, the sixteenth reaches 31, and the last four
    // send 31 again. A step at the limit is still sent, so the number of requests equals the
    // number of calls.
    ASSERT_EQ(up.size(), 20u);
    EXPECT_EQ(up.front(), Bytes{16});
    EXPECT_EQ(up[15], Bytes{31});
    EXPECT_EQ(up.back(), Bytes{31});
    for (int i = 0; i < 40; ++i)
        panel.screen->ChangeContrast(false);
    std::vector<Bytes> const all = Sent(*m_node, Request::Contrast);
    ASSERT_EQ(all.size(), 60u);
    // Downwards from 31 the first step sends 30 and the thirty-first sends 0, at index 50; the
    // nine after it repeat 0.
    EXPECT_EQ(all[20], Bytes{30});
    EXPECT_EQ(all.back(), Bytes{0});
    panel.screen->SetBacklight(false);
    panel.screen->SetBacklight(true);
    // The state travels as four bytes with the low byte first, so on is 1, 0, 0, 0.
    EXPECT_THAT(Sent(*m_node, Request::Backlight), ElementsAre(Bytes{0, 0, 0, 0}, Bytes{1, 0, 0, 0}));
}

TEST(PegLCDBufferTest, WithoutAFrontPanelNothingIsSentAndDrawingStillWorks)
{
    testsupport::ScopedLogRecorder recorder;
    // Contrast is static and outlives any one panel, so it is compared with its value before this
    // one rather than with a fixed number.
    unsigned char const contrast = PegLCDBuffer::Contrast();
    Panel panel(false);
    PegWindow* window = panel.AddWindow(PegRect(0, 0, 159, 39));
    panel.Pass(window->mReal, [&] { PegThing::mpScreen->Line(window, 0, 0, 3, 0, Colors(BLACK, BLACK), 1); });
    panel.screen->ChangeContrast(true);
    panel.screen->SetBacklight(true);
    EXPECT_EQ(panel.Lcd().Pixel(3, 0), 3);
    EXPECT_EQ(PegLCDBuffer::Contrast(), contrast);
    EXPECT_TRUE(recorder->Texts().empty());
}

TEST(PegLCDBufferTest, RunLengthBitmapsLeaveTransparentPixelsAlone)
{
    Panel panel;
    PegLCDBuffer& lcd = panel.Lcd();
    // A ground of 1 tells a transparent pixel, which stays 1, from a stored 0.
    lcd.FillRows(0, 9, 0, 1, 4);
    // Row 0: three 3s, two transparent, the literals 0 2 255; row 1: eight
    // 2s; row 2: one transparent, seven literals.
    std::uint8_t const data[] = {2, 3, 1, 255, 130, 0, 2, 255, 7, 2, 0, 255, 134, 0, 1, 2, 3, 255, 0, 1};
    PegBitmap const bitmap{PegBitmap::Compressed, 8, 8, 3, 255, data};
    lcd.DrawBitmap(PegPoint{1, 0}, &bitmap, PegRect(0, 0, 159, 39));
    EXPECT_THAT(Region(lcd, PegRect(0, 0, 9, 3)), ElementsAre("1###11.211", "1222222221", "11.12#1.11", "1111111111"));
}

TEST(PegLCDBufferTest, MovesOverlappingAreasAndDottedRowsUndoThemselves)
{
    Panel panel;
    PegLCDBuffer& lcd = panel.Lcd();
    for (int y = 0; y < 4; ++y)
        lcd.FillRows(0, 3, y, static_cast<std::uint8_t>(y), 1);
    // Source and target share rows 1 and 2. Copying from the top down would overwrite row 1 before
    // it was read and spread the zeros of row 0 to the bottom.
    lcd.MoveRect(PegRect(0, 0, 3, 2), 0, 1);
    EXPECT_THAT(Region(lcd, PegRect(0, 0, 3, 3)), ElementsAre("....", "....", "1111", "2222"));
    // Now the move goes up and right, so the safe copying order is the reverse. What the target
    // does not cover keeps its value, such as the 1 at the start of row 2.
    lcd.MoveRect(PegRect(0, 1, 3, 3), 1, -1);
    EXPECT_THAT(Region(lcd, PegRect(0, 0, 4, 3)), ElementsAre(".....", ".1111", "12222", "2222."));

    std::vector<std::string> const before = Region(lcd, PegRect(0, 0, 9, 3));
    // Every second pixel from column 0 is XORed with 3: 0 becomes 3 and 1 becomes 2. A second call
    // on the same row restores it.
    lcd.XorDottedRow(0, 9, 1);
    EXPECT_EQ(Region(lcd, PegRect(0, 1, 9, 1)), std::vector<std::string>{"#1212.#.#."});
    lcd.XorDottedRow(0, 9, 1);
    lcd.XorDottedColumn(0, 3, 2);
    lcd.XorDottedColumn(0, 3, 2);
    EXPECT_EQ(Region(lcd, PegRect(0, 0, 9, 3)), before);
}

TEST(PegLCDBufferTest, CharactersOutsideTheFontDrawAsItsQuestionMarkOrNothing)
{
    Panel panel;
    PegLCDBuffer& lcd = panel.Lcd();
    // A font of two rows and two glyphs, 2 and 3 pixels wide.
    std::uint16_t const offsets[] = {0, 2, 5};
    // Glyph n takes the bits from offsets[n] up to offsets[n + 1], and each byte is one row: the
    // first glyph is 11 over 01, the second 101 over 010.
    std::uint8_t const bits[] = {0b11'101'000, 0b01'010'000};
    PegFont withQuestion{0, 2, 0, 2, 1, '?', '@', offsets, bits};
    PegFont withoutQuestion{0, 2, 0, 2, 1, 'A', 'B', offsets, bits};
    PegRect const clip(0, 0, 159, 39);
    lcd.DrawGlyphs(PegPoint{0, 0}, L"\x4E2D@", Colors(BLACK, WHITE), &withQuestion, -1, clip);
    EXPECT_THAT(Region(lcd, PegRect(0, 0, 6, 1)), ElementsAre("###.#..", ".#.#..."));
    // The literal is split because A and B are hex digits and would be read as part of the escape.
    // The count of 2 covers the skipped character, which takes no width: A lands at column 0 and B
    // is not reached.
    lcd.DrawGlyphs(PegPoint{0, 4},
                   L"\x4E2D"
                   L"AB",
                   Colors(BLACK, WHITE, true), &withoutQuestion, 2, clip);
    EXPECT_THAT(Region(lcd, PegRect(0, 4, 6, 5)), ElementsAre("##.....", ".#....."));
    lcd.DrawGlyphs(PegPoint{0, 8}, L"@@@", Colors(BLACK, WHITE), &withQuestion, 0, clip);
    EXPECT_THAT(Region(lcd, PegRect(0, 8, 6, 8)), ElementsAre("......."));
}

TEST(PegLCDBufferTest, GlyphsDrawOnlyTheirOwnPixelsWithinTheClip)
{
    // Two rows; "A" 10 pixels wide across a byte of the strip, "B" 3 wide.
    std::uint16_t const offsets[] = {0, 10, 13};
    // A needs ten bits, so it ends two bits into the second byte and B starts in that same byte. A
    // mix-up in the bit offset would show as pixels of the neighbour.
    std::uint8_t const bits[] = {0b10110011, 0b10'011'000, 0b01001100, 0b01'110'000};
    PegFont const font{0, 2, 0, 2, 2, 'A', 'B', offsets, bits};
    PegRect const all(0, 0, 159, 39);
    struct Case {
        char const* what;
        PegPoint where;
        bool fill;
        PegRect clip;
        PegRect seen;
        std::vector<std::string> rows;
    };
    std::vector<Case> const cases{
        {"over what is there", {1, 0}, false, all, PegRect(0, 0, 15, 1), {"1#1##11###11##11", "11#11##111###111"}},
        {"filled", {1, 0}, true, all, PegRect(0, 0, 15, 1), {"1#.##..###..##11", "1.#..##...###.11"}},
        {"clipped on every side",
         {1, 0},
         true,
         PegRect(3, 1, 9, 1),
         PegRect(0, 0, 15, 1),
         {"1111111111111111", "111..##...111111"}},
        {"at the panel's right edge",
         {150, 0},
         true,
         all,
         PegRect(146, 0, 159, 1),
         {"1111#.##..###.", "1111.#..##...#"}},
        {"starting left of the panel", {-4, 0}, false, all, PegRect(0, 0, 9, 1), {"11###11##1", "##111###11"}},
    };
    for (Case const& test : cases) {
        Panel panel;
        PegLCDBuffer& lcd = panel.Lcd();
        // Over a ground of 1, an unset glyph pixel reads 1 without fill and 0 with it, so the two
        // modes give different pictures.
        lcd.FillRows(0, 159, 0, 1, 2);
        lcd.DrawGlyphs(test.where, L"AB", Colors(BLACK, WHITE, test.fill), &font, -1, test.clip);
        EXPECT_EQ(Region(lcd, test.seen), test.rows) << test.what;
    }
}

TEST(PegLCDBufferDeathTest, ColoursAboveThreeAreProgrammingErrors)
{
    Panel panel;
    PegLCDBuffer& lcd = panel.Lcd();
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            lcd.FillRows(0, 1, 0, 4, 1);
        },
        "Trap: '\\(UCHAR\\) Color > 3' is TRUE");
    // The font is null, so the colour check has to come before the font is used. Only the
    // background is out of range here.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            lcd.DrawGlyphs(PegPoint{}, L"x", Colors(WHITE, 9), nullptr, 1, PegRect(0, 0, 9, 9));
        },
        "Trap: '\\(UCHAR\\) Color.uBackground>3' is TRUE");
    // The first pixel is valid and the second is not, so the values are checked pixel by pixel
    // rather than once for the bitmap.
    std::uint8_t const pixels[] = {1, 7};
    PegBitmap const bitmap{0, 8, 2, 1, 255, pixels};
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            lcd.DrawBitmap(PegPoint{}, &bitmap, PegRect(0, 0, 9, 9));
        },
        "Trap: 'uVal>3' is TRUE");
}

} // namespace
