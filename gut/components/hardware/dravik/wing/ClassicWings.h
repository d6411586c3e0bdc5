#pragma once

#include "hardware/dravik/wing/MappedWing.h"
#include "hardware/dravik/wing/UmWing.h"

#include <array>
#include <cstdint>

namespace Hardware {

// The classic programmer wing: no playback masters.
class ProgrammerWing : public MappedWing<UmWing> {
public:
    static constexpr std::uint16_t ProductId = 11;
    static std::array<ButtonMapDef, 90> const s_buttonMapTable;
    static std::array<LedMapDef, 18> const s_ledMapTable;

    ProgrammerWing();
    explicit ProgrammerWing(WidgetMapData const& node);
    std::uint16_t GetProductId() override { return ProductId; }
    int GetWingMetric(WingMetric metric) override;
};

// The classic playback wing: ten masters with four keys each.
class PlaybackWing : public MappedWing<UmWing> {
public:
    static constexpr std::uint16_t ProductId = 12;
    static constexpr unsigned short Faders = 10;
    static std::array<ButtonMapDef, 48> const s_buttonMapTable;
    static std::array<LedMapDef, 41> const s_ledMapTable;

    PlaybackWing();
    explicit PlaybackWing(WidgetMapData const& node);
    std::uint16_t GetProductId() override { return ProductId; }
    // Faders 1 to 10 as the panel reports them.
    std::optional<unsigned char> GetFaderState(unsigned short fader) override;
};

} // namespace Hardware
