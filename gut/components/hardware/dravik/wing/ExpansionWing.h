#pragma once

#include "hardware/dravik/wing/MappedWing.h"
#include "hardware/dravik/wing/UmWing.h"
#include "system/qorlib/string.h"

#include <array>
#include <cstdint>

namespace Hardware {

// The expansion wing's nine configuration bytes, in the panel's order.
struct _QVX_XWING_CONFIGURATION {
    std::uint8_t m_enable = 1;
    std::uint8_t m_contrastLowerLeft = 72;
    std::uint8_t m_contrastLowerRight = 72;
    std::uint8_t m_contrastUpperLeft = 72;
    std::uint8_t m_contrastUpperRight = 72;
    std::uint8_t m_backlight = 255;
    std::uint8_t m_deskLightWhite = 255;
    std::uint8_t m_deskLightBlue = 0;
    std::uint8_t m_ledLevel = 255;
};
static_assert(sizeof(_QVX_XWING_CONFIGURATION) == 9);

// The expansion wing: four sections of ten masters and forty LCD cells,
// which the console fills in the public members and sends with WriteCells.
class ExpansionWing : public MappedWing<UmWing> {
public:
    static constexpr std::uint16_t ProductId = 20;
    static constexpr unsigned short Faders = 20;
    static constexpr int Sections = 4;
    static constexpr int CellsPerSection = 10;
    static std::array<ButtonMapDef, 257> const s_buttonMapTable;
    static std::array<LedMapDef, 173> const s_ledMapTable;

    ExpansionWing();
    explicit ExpansionWing(WidgetMapData const& node);
    std::uint16_t GetProductId() override { return ProductId; }
    std::optional<unsigned char> GetFaderState(unsigned short fader) override;
    bool BeaconSection(WingSections section) override;
    bool GetConfiguration(_QVX_XWING_CONFIGURATION* configuration);
    // Virtual, as WriteCells, so that a test's wing can stand in for the device.
    virtual bool SetConfiguration(_QVX_XWING_CONFIGURATION* configuration);

    // Sends every cell record, one write each (172 in all), going on past a
    // failed write; true when every write went through.
    virtual bool WriteCells();

    std::uint8_t m_surface[Sections] = {};
    std::uint32_t m_cellType[Sections][CellsPerSection] = {};
    qor::string<wchar_t> m_cellTitle[Sections][CellsPerSection];
    qor::string<wchar_t> m_cellText[Sections][CellsPerSection][4];
    std::uint8_t m_cellGraph[Sections][CellsPerSection][3] = {};
    qor::string<wchar_t> m_cellChase[Sections][CellsPerSection];
    std::int8_t m_iconSign[Sections][CellsPerSection] = {};
    std::uint8_t m_iconActive[Sections][CellsPerSection] = {};
    std::uint8_t m_iconMiddle[Sections][CellsPerSection] = {};
    std::uint8_t m_iconMiddleAlt[Sections][CellsPerSection] = {};
    std::uint8_t m_iconUpper[Sections][CellsPerSection] = {};
    std::uint8_t m_iconUpperAlt[Sections][CellsPerSection] = {};
    std::uint8_t m_markLow[Sections][CellsPerSection] = {};
    std::uint8_t m_markFlag[Sections][CellsPerSection] = {};

    // The icon byte of a cell.
    std::uint8_t IconByte(int section, int cell) const;
};

} // namespace Hardware
