#pragma once

#include "pellin/screen/PegMultiScreen.h"

#include <array>
#include <cstdint>

// The front panel's screen: one 160 x 40 LCD pane with four grey levels,
// whose drawing passes send the changed frame to the panel at the end of
// the outermost one.
class PegLCDMultiScreen : public PegMultiScreen {
public:
    static constexpr int PaletteBytes = 768;

    PegLCDMultiScreen(PegRect& rect, bool invert, bool devicePresent);

    void SetBacklight(bool on);
    void ChangeContrast(bool up);

    void BeginDraw(PegThing* caller) override;
    void EndDraw() override;
    void Capture(PegCapture& capture, PegRect const& rect) override;
    // A call that would reach past the palette's 768 bytes is cut at its end.
    void SetPalette(int start, int count, std::uint8_t const* data) override;
    std::uint8_t const* GetPalette(int* length) const override;
    void ResetPalette() override;

private:
    std::array<std::uint8_t, PaletteBytes> mPalette{};
    std::int32_t miPaletteLength = 0;
};
