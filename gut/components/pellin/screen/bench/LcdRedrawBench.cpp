// A full redraw of the front panel: a window's background, a framed and
// filled box, rules and three lines of text, drawn through the screen
// (viewports, clipping, the pane's shapes and glyphs) against a
// hand-written fill of the same 6,400 bytes straight into a frame. The text
// is set in a font of the panel's size made here (printable ASCII, 5 pixels
// wide, 8 high), as the screen's layer knows no font of its own.

#include "pellin/peg/PegPresentationManager.h"
#include "pellin/screen/PegLCDBuffer.h"
#include "pellin/screen/PegLCDMultiScreen.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>

namespace {

// Every glyph of the bench's font: a 5 x 8 cell with a pattern of the
// character's own bits, so that glyphs differ.
struct BenchFont {
    static constexpr int First = 32;
    static constexpr int Last = 126;
    static constexpr int Count = Last - First + 1;
    static constexpr int Width = 5;
    // Rounded up to whole bytes: 95 glyphs of 5 bits are 475 bits, so a row takes 60 bytes.
    static constexpr int BytesPerLine = (Count * Width + 7) / 8;

    BenchFont()
    {
        // One offset more than there are glyphs, since a glyph's width is the next offset less its
        // own; the last entry is 475.
        for (int i = 0; i <= Count; ++i)
            offsets[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i * Width);
        // Ink is confined to rows 1 to 6 and the first four columns, which leaves a blank border
        // between lines and characters.
        for (int glyph = 0; glyph < Count; ++glyph)
            for (int row = 1; row < 7; ++row)
                for (int x = 0; x < Width - 1; ++x)
                    if ((glyph + First) & (1 << ((row + x) % 7))) {
                        // The highest bit of a byte is its leftmost pixel. For 'A', glyph 33, row
                        // 3 and x 3 test bit 6 of 65, which is set; column 33 * 5 + 3 = 168 is
                        // byte 21 with mask 0x80.
                        int const column = glyph * Width + x;
                        bits[static_cast<std::size_t>(row * BytesPerLine + column / 8)] |=
                            static_cast<std::uint8_t>(0x80 >> (column % 8));
                    }
        // The font points into this object's own arrays, so it is valid only while the object
        // stays where it is; a copy would still point at the first one.
        font = PegFont{0, 8, 0, 8, BytesPerLine, First, Last, offsets.data(), bits.data()};
    }

    std::array<std::uint16_t, Count + 1> offsets{};
    std::array<std::uint8_t, BytesPerLine * 8> bits{};
    PegFont font;
};

using Frame = std::array<std::uint8_t, PegLCDBuffer::FrameBytes>;

PegFont const& TextFont()
{
    // Static, so that the arrays behind the returned reference outlive the call.
    static BenchFont const font;
    return font.font;
}

wchar_t const* const Lines[] = {L"Node 12  Show: Main stage", L"Server 10.0.0.1  User 3", L"DMX 4 universes, 44 Hz"};

void DrawThroughScreen(PegLCDMultiScreen& screen, PegWindow* window)
{
    // Needed before every pass: shapes draw only with an invalid area, and EndDraw clears it.
    screen.Invalidate(PegRect(0, 0, 159, 39));
    screen.BeginDraw(window);
    window->Draw();
    screen.Rectangle(window, PegRect(100, 2, 157, 37), PegColor{BLACK, LIGHTGRAY, PegColor::Fill}, 1);
    screen.Line(window, 0, 10, 97, 10, PegColor{BLACK, BLACK, 0}, 1);
    screen.Line(window, 0, 28, 97, 28, PegColor{DARKGRAY, DARKGRAY, 0}, 1);
    // The text comes after the box because the first line, 25 characters of 5 pixels from x 1,
    // ends at column 125 and crosses the box that starts at 100. DrawByHand has to keep the same
    // order.
    for (int i = 0; i < 3; ++i)
        screen.DrawText(window, PegPoint{1, static_cast<std::int16_t>(1 + 10 * i)}, Lines[i], PegColor{BLACK, WHITE, 0},
                        &TextFont());
    screen.EndDraw();
}

// Both corners are inclusive, and a row is 160 bytes.
void Fill(Frame& frame, int x1, int y1, int x2, int y2, std::uint8_t value)
{
    for (int y = y1; y <= y2; ++y)
        std::memset(frame.data() + y * 160 + x1, value, static_cast<std::size_t>(x2 - x1 + 1));
}

// Must produce the same bytes as DrawThroughScreen, so a change to either scene has to be made in
// both.
void DrawByHand(Frame& frame)
{
    std::memset(frame.data(), WHITE, frame.size());
    Fill(frame, 100, 2, 157, 2, BLACK);
    Fill(frame, 100, 37, 157, 37, BLACK);
    Fill(frame, 100, 2, 100, 37, BLACK);
    Fill(frame, 157, 2, 157, 37, BLACK);
    Fill(frame, 101, 3, 156, 36, LIGHTGRAY);
    Fill(frame, 0, 10, 97, 10, BLACK);
    Fill(frame, 0, 28, 97, 28, DARKGRAY);
    PegFont const& font = TextFont();
    for (int i = 0; i < 3; ++i) {
        int pen = 1;
        int const top = 1 + 10 * i;
        for (wchar_t const* c = Lines[i]; *c && pen < 160; ++c) {
            // There is no range check: the characters of Lines must lie between 32 and 126, or the
            // index leaves the offset table.
            unsigned int const index = static_cast<unsigned int>(*c) - font.wFirstChar;
            int const first = font.pOffsets[index];
            int const width = font.pOffsets[index + 1] - first;
            for (int row = 0; row < font.uHeight && top + row < 40; ++row) {
                std::uint8_t const* bits = font.pData + row * font.wBytesPerLine;
                for (int x = 0; x < width && pen + x < 160; ++x)
                    if (bits[(first + x) >> 3] & (0x80 >> ((first + x) & 7)))
                        frame[static_cast<std::size_t>((top + row) * 160 + pen + x)] = BLACK;
            }
            pen += width;
        }
    }
}

struct Panel {
    Panel()
    {
        PegRect rect(0, 0, 160, 40);
        screen = std::make_unique<PegLCDMultiScreen>(rect, false, false);
        PegThing::mpScreen = screen.get();
        // No manager is installed yet, so this only takes the resolution from the pane.
        screen->RecalcDesktop();
        manager = std::make_unique<PegPresentationManager>(PegRect(0, 0, 159, 39));
        PegThing::mpPresentation = manager.get();
        window = new PegWindow(PegRect(0, 0, 159, 39));
        manager->Add(window);
    }
    ~Panel()
    {
        // The manager goes while both global pointers are still set. They are cleared before the
        // screen, a member, is destroyed after this body.
        manager.reset();
        PegThing::mpPresentation = nullptr;
        PegThing::mpScreen = nullptr;
    }
    std::unique_ptr<PegLCDMultiScreen> screen;
    std::unique_ptr<PegPresentationManager> manager;
    PegWindow* window = nullptr;
};

void BM_LcdRedrawGut(benchmark::State& state)
{
    Panel panel;
    // Left uninitialised, as DrawByHand first overwrites the whole frame.
    Frame expected;
    DrawByHand(expected);
    DrawThroughScreen(*panel.screen, panel.window);
    auto const* lcd = static_cast<PegLCDBuffer const*>(panel.screen->Pane(0));
    // Checked once before the timing starts, so that a time is reported only when both ways draw
    // the same picture.
    if (std::memcmp(lcd->Memory(), expected.data(), expected.size()) != 0) {
        state.SkipWithError("the screen and the hand-written fill differ");
        return;
    }
    for (auto _ : state) {
        DrawThroughScreen(*panel.screen, panel.window);
        benchmark::DoNotOptimize(lcd->Memory()[0]);
    }
}

void BM_LcdRedrawReference(benchmark::State& state)
{
    Frame frame;
    for (auto _ : state) {
        DrawByHand(frame);
        benchmark::DoNotOptimize(frame.data());
        // Makes the compiler treat the frame's bytes as read, so the fills cannot be dropped from
        // the loop.
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_LcdRedrawGut)->Name("LcdRedraw/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LcdRedrawReference)->Name("LcdRedraw/reference")->Unit(benchmark::kMicrosecond);
