/*
 * Keeps a single pane's picture in memory and hands the invalid rectangle to the pane once the
 * outermost drawing pass ends. BeginDraw and EndDraw must come in pairs, since they share the
 * nesting count that the base class consults before it lets shapes draw. The palette is held here,
 * and a change to it is passed on to the panes.
 */
#include "pellin/screen/PegLCDMultiScreen.h"

#include "pellin/screen/PegLCDBuffer.h"
#include "system/os/oslog.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr std::uint8_t DefaultPalette[4] = {3, 2, 1, 0};

} // namespace

PegLCDMultiScreen::PegLCDMultiScreen(PegRect& rect, bool invert, bool devicePresent) : PegMultiScreen(rect, 1)
{
    SetPane(0, std::make_unique<PegLCDBuffer>(this, devicePresent));
    miTotalColors = 4;
    // BLACK, WHITE and the two greys are shared variables, so inversion changes what later drawing
    // code means by them, while the palette stays the same.
    if (invert) {
        std::swap(BLACK, WHITE);
        std::swap(DARKGRAY, LIGHTGRAY);
    }
    SetPalette(0, 4, DefaultPalette);
}

void PegLCDMultiScreen::SetBacklight(bool on)
{
    if (auto* lcd = dynamic_cast<PegLCDBuffer*>(Pane(0)))
        lcd->SetBacklight(on);
}

void PegLCDMultiScreen::ChangeContrast(bool up)
{
    if (auto* lcd = dynamic_cast<PegLCDBuffer*>(Pane(0)))
        lcd->ChangeContrast(up);
}

void PegLCDMultiScreen::BeginDraw(PegThing*)
{
    ++miDrawNesting;
}

void PegLCDMultiScreen::EndDraw()
{
    // A call without a pass leaves the count at zero. With two nested passes the first call lowers
    // it to 1 and returns, and the second sends.
    if (miDrawNesting == 0 || --miDrawNesting != 0 || miInvalidCount == 0)
        return;
    if (auto* lcd = dynamic_cast<PegLCDBuffer*>(Pane(0)))
        lcd->MemoryToScreen(mInvalid);
    miInvalidCount = 0;
}

void PegLCDMultiScreen::Capture(PegCapture& capture, PegRect const& rect)
{
    Pane(0)->CaptureRect(capture, rect);
}

void PegLCDMultiScreen::SetPalette(int start, int count, std::uint8_t const* data)
{
    // The count is compared with the room left, so start + count cannot overflow here. A start of
    // 766 with 4 bytes has room for 2 and is cut to 2.
    if (start < 0 || count < 0 || start > PaletteBytes || count > PaletteBytes - start) {
        OS_LOG(PegLcdBufferLogContext(), Os::Log::Warning,
               "Palette of " << count << " bytes from " << start << " cut at " << PaletteBytes << " bytes");
        start = std::clamp(start, 0, PaletteBytes);
        count = std::clamp(count, 0, PaletteBytes - start);
    }
    std::memcpy(mPalette.data() + start, data, static_cast<std::size_t>(count));
    // A write from 0 sets the length anew and may shorten it; a write further on can only extend
    // it.
    miPaletteLength = start == 0 ? count : std::max(miPaletteLength, start + count);
    for (unsigned int i = 0; i < PaneCount(); ++i)
        if (Pane(i))
            Pane(i)->PaletteChanged(start, count, data);
}

std::uint8_t const* PegLCDMultiScreen::GetPalette(int* length) const
{
    if (length)
        *length = miPaletteLength;
    return mPalette.data();
}

void PegLCDMultiScreen::ResetPalette()
{
    SetPalette(0, 4, DefaultPalette);
}
