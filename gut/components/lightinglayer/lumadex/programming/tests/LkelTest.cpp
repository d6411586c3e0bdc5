#include "lightinglayer/lumadex/programming/lumadex_lkel.h"

#include "testsupport/lumadex/LookElements.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Lumadex::Lkel;
using Lumadex::LkelSortKey;
using Basic = Lumadex::LkelBasicData;

std::vector<std::uint8_t> HeaderBytes(Lkel const& element)
{
    return {element.Header().Bytes(), element.Header().Bytes() + Basic::Size};
}

TEST(LkelTest, AClearedElementIsARemovalOfNoFixtureFourteenBytesLong)
{
    Lkel const element;
    EXPECT_EQ(HeaderBytes(element),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0x03, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    Basic const& h = element.Header();
    EXPECT_EQ(h.GetFgtId(), Basic::NoFixture);
    EXPECT_EQ(h.GetFixId(), -1);
    EXPECT_EQ(h.GetLkelType(), Basic::REMOVE);
    EXPECT_EQ(h.GetTimingType(), Basic::NO_TIMING);
    EXPECT_EQ(h.GetFanningType(), Basic::NO_FANNING);
    EXPECT_EQ(h.GetFuncId(), Basic::NoFunction);
    EXPECT_EQ(h.GetTimingPaletteId(), Basic::NoPalette);
    EXPECT_EQ(h.GetSettingPaletteId(), Basic::NoPalette);
    EXPECT_EQ(h.GetFanningPaletteId(), Basic::NoPalette);
    EXPECT_EQ(element.GetLength(), 14u);
}

TEST(LkelTest, SetPlacesEachFieldInItsBitsKeepingItsLowBits)
{
    Lkel element;
    element.Header().Set(Basic::SPLIT_TIMING, Basic::EXPANDED_MAP, Basic::FANNING, 0xF8000005, 0xE000 | 12, 0x10004,
                         0x10006, 0x10008);
    EXPECT_EQ(HeaderBytes(element),
              (std::vector<std::uint8_t>{0x05, 0x00, 0x00, 0x98, 0x67, 0x00, 0x04, 0x00, 0x06, 0x00, 0x08, 0x00}));
    EXPECT_EQ(element.Header().GetFixId(), 5);
    EXPECT_EQ(element.GetTimingDataSize(), 12u);
    EXPECT_EQ(element.GetLength(), 12u + 12u + 6u);

    // A value element: the feature across the first two bytes, the value word last.
    Lkel const value = testsupport::ValueElement(5, 12, 0x81, 0x8000, 3);
    std::uint8_t const* setting = value.PSetting();
    EXPECT_EQ((std::vector<std::uint8_t>{setting, setting + 4}), (std::vector<std::uint8_t>{0x04, 0x0E, 0x00, 0x80}));
    EXPECT_EQ(value.GetLength(), 16u);
}

TEST(LkelTest, TheTargetFormsAndTheLengthsOfEveryElementType)
{
    struct Case {
        std::uint32_t fgt;
        int fixId;
    };
    Case const targets[] = {{0, 0},          {7, 7},          {Basic::NoFixture, -1},
                            {0x4000007, -1}, {0x4001007, -1}, {Basic::NoTarget, -1}};
    for (Case const& c : targets) {
        Lkel element;
        element.Header().SetFgtId(c.fgt);
        EXPECT_EQ(element.Header().GetFixId(), c.fixId) << std::hex << c.fgt;
    }
    unsigned int const settingSizes[] = {2, 2, 2, 2, 4, 16, 6, 2, 4, 16, 6, 2, 4, 16, 6, 2, 0, 6, 6, 6};
    unsigned int const timingSizes[] = {0, 2, 6, 12};
    for (unsigned int type = 0; type < Basic::LkelTypeCount; ++type)
        for (unsigned int timing = 0; timing < 4; ++timing) {
            Lkel element;
            element.Header().SetLkelType(static_cast<Basic::LkelType>(type));
            element.Header().SetTimingType(static_cast<Basic::TimingType>(timing));
            EXPECT_EQ(element.GetLength(), 12 + timingSizes[timing] + settingSizes[type]) << type << " " << timing;
        }
}

TEST(LkelTest, SortKeysOrderTargetsFunctionsAndThenOrderOrLayer)
{
    auto effect = [](std::uint32_t fgt, std::uint32_t func, unsigned int layer, unsigned int order) {
        Lkel element;
        element.Header().Set(Basic::NO_TIMING, Basic::EFFECT, Basic::NO_FANNING, fgt, func, Basic::NoPalette,
                             Basic::NoPalette, Basic::NoPalette);
        element.SetSetting(Lkel::Effect::LayerId, layer);
        element.SetSetting(Lkel::Effect::ProgOrder, order);
        return element.GetSortKey();
    };
    EXPECT_EQ(effect(7, 12, 5, 9), (LkelSortKey{7, 12, 5}));
    EXPECT_EQ(effect(7, 0, 5, 9), (LkelSortKey{7, 0, 9}));
    EXPECT_EQ(effect(Basic::NoTarget, Basic::NoFunction, 1, 2), (LkelSortKey{0xFFFFFFFF, 0xFFFFFFFF, 1}));
    EXPECT_LT(effect(Basic::NoFixture - 1, 12, 0, 0), effect(0x4000000, 12, 0, 0));
    EXPECT_LT(effect(0x4000FFF, 12, 0, 0), effect(0x4001000, 12, 0, 0));
    EXPECT_LT(effect(0x4001FFF, Basic::NoFunction, 7, 0), effect(Basic::NoTarget, 0, 0, 0));

    // A removal gives its word to the layer or the order; a value has no layer.
    Lkel remove;
    remove.Header().SetFgtId(3);
    remove.Header().SetFuncId(12);
    remove.SetSetting(Lkel::Remove::Word, 5);
    EXPECT_EQ(remove.GetSortKey(), (LkelSortKey{3, 12, 5}));
    remove.Header().SetFuncId(0);
    EXPECT_EQ(remove.GetSortKey(), (LkelSortKey{3, 0, 5}));
    EXPECT_EQ(testsupport::ValueElement(3, 12, 1, 0, 9).GetSortKey(), (LkelSortKey{3, 12, 0}));
    EXPECT_EQ(testsupport::ValueElement(3, 0, 1, 0, 9).GetSortKey(), (LkelSortKey{3, 0, 9}));
}

TEST(LkelTest, EffectTimingChoosesTheSmallestPrecisionThatHoldsThePeriod)
{
    struct Case {
        unsigned int pips;
        unsigned int precision;
        unsigned int period;
    };
    Case const cases[] = {{4095, Lumadex::LkelEffectData::PIP, 4095},
                          {4096, Lumadex::LkelEffectData::TWELFTH, 512},
                          {32767, Lumadex::LkelEffectData::TWELFTH, 4095},
                          {393215, Lumadex::LkelEffectData::BEAT, 4095},
                          {2000000, Lumadex::LkelEffectData::BAR, 0xFFF}};
    for (Case const& c : cases) {
        std::uint8_t setting[16] = {};
        Lumadex::LkelEffectData::SetTiming(setting, c.pips, 0x8000, 0x8000);
        EXPECT_EQ(Lumadex::GetPacked(setting, Lkel::Effect::Precision), c.precision) << c.pips;
        EXPECT_EQ(Lumadex::GetPacked(setting, Lkel::Effect::Period), c.period) << c.pips;
        EXPECT_EQ(Lumadex::GetPacked(setting, Lkel::Effect::Offset), 1800u);
        EXPECT_EQ(Lumadex::GetPacked(setting, Lkel::Effect::Active), 500u);
    }
}

TEST(LkelTest, ACopyTakesTheElementsOwnLengthOnly)
{
    std::uint8_t buffer[Lkel::MaxLength + 4];
    std::memset(buffer, 0xAA, sizeof buffer);
    Lkel const value = testsupport::ValueElement(5, 12, 1, 0x1234);
    Lkel::At(buffer).CtorCopy(value);
    EXPECT_EQ(buffer[16], 0xAA);
    Lkel const back(Lkel::At(buffer));
    EXPECT_EQ(back.GetSetting(Lkel::Value::Data), 0x1234u);
    EXPECT_EQ(back.GetSortKey(), value.GetSortKey());
}

} // namespace
