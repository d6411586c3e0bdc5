#pragma once

// Header-only: include from tests and benchmarks that link liblumadex.

#include "lightinglayer/lumadex/basics/lumadex_timing.h"
#include "lightinglayer/lumadex/library/lumadex_bare_values.h"
#include "lightinglayer/lumadex/library/lumadex_func_value.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel.h"
#include "lightinglayer/lumadex/programming/lumadex_look.h"
#include "lightinglayer/lumadex/programming/lumadex_pack.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/ByteStream.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace testsupport {

// A value element without timing or palettes: `value` for feature
// `feature` of the function, programmed for the target.
inline Lumadex::Lkel ValueElement(std::uint32_t fgtId, std::uint32_t funcId, unsigned int feature, unsigned int value,
                                  unsigned int progOrder = 0)
{
    using Basic = Lumadex::LkelBasicData;
    Lumadex::Lkel element;
    element.Header().Set(Basic::NO_TIMING, Basic::VALUE, Basic::NO_FANNING, fgtId, funcId, Basic::NoPalette,
                         Basic::NoPalette, Basic::NoPalette);
    element.SetSetting(Lumadex::Lkel::Value::FeatureId, feature);
    element.SetSetting(Lumadex::Lkel::Value::Data, value);
    element.SetSetting(Lumadex::Lkel::Value::ProgOrder, progOrder);
    return element;
}

// The elements built into a pack in the order given.
// An element of the type on the target with its setting cleared.
inline Lumadex::Lkel SettingElement(Lumadex::LkelBasicData::LkelType type, std::uint32_t fgtId, std::uint32_t funcId)
{
    using Basic = Lumadex::LkelBasicData;
    Lumadex::Lkel element;
    element.Header().Set(Basic::NO_TIMING, type, Basic::NO_FANNING, fgtId, funcId, Basic::NoPalette, Basic::NoPalette,
                         Basic::NoPalette);
    return element;
}

inline Lumadex::Lkel EffectElement(std::uint32_t fgtId, std::uint32_t funcId, unsigned int layer)
{
    Lumadex::Lkel element = SettingElement(Lumadex::LkelBasicData::EFFECT, fgtId, funcId);
    element.SetSetting(Lumadex::Lkel::Effect::LayerId, layer);
    return element;
}

// A plot-map element of the function on the target that maps the plot.
inline Lumadex::Lkel PlotElement(std::uint32_t fgtId, std::uint32_t funcId, unsigned int plot)
{
    Lumadex::Lkel element = SettingElement(Lumadex::LkelBasicData::MAP, fgtId, funcId);
    element.SetSetting(Lumadex::Lkel::Map::Plot, plot);
    return element;
}

inline void BuildPack(Lumadex::UnionablePack<Lumadex::Lkel>& pack, std::vector<Lumadex::Lkel> const& elements)
{
    Lumadex::PackBuilder<Lumadex::Lkel> builder;
    for (Lumadex::Lkel const& element : elements)
        builder.Append(element);
    builder.Finish(pack);
}

inline void BuildPack(Lumadex::UnionablePack<Lumadex::Lkel>& pack, std::initializer_list<Lumadex::Lkel> elements)
{
    BuildPack(pack, std::vector<Lumadex::Lkel>(elements));
}

inline Lumadex::Pack<Lumadex::Lkel> PackOf(std::initializer_list<Lumadex::Lkel> elements)
{
    Lumadex::Pack<Lumadex::Lkel> pack;
    BuildPack(pack, elements);
    return pack;
}

// The element with the timing.
inline Lumadex::Lkel TimedElement(Lumadex::Lkel element, Lumadex::Timing const& timing)
{
    element.CtorCopyWithTiming(element, timing);
    return element;
}

// The element with that fade and delay in and out, on the default path.
inline Lumadex::Lkel TimedElement(Lumadex::Lkel const& element, unsigned int fade, unsigned int delay = 0)
{
    return TimedElement(element, Lumadex::Timing({fade, delay, 1}, {fade, delay, 1}));
}

// The element referring to these palettes for its timing, setting and fanning.
inline Lumadex::Lkel WithPalettes(Lumadex::Lkel element, std::uint32_t timing, std::uint32_t setting,
                                  std::uint32_t fanning)
{
    element.Header().SetTimingPaletteId(timing);
    element.Header().SetSettingPaletteId(setting);
    element.Header().SetFanningPaletteId(fanning);
    return element;
}

inline Lumadex::Look LookOf(std::initializer_list<Lumadex::Lkel> elements)
{
    Lumadex::Look look;
    BuildPack(look.progPack, elements);
    return look;
}

// The elements in key order, each its own length.
inline std::vector<std::vector<std::uint8_t>> ElementBytes(Lumadex::UnionablePack<Lumadex::Lkel> const& pack)
{
    std::vector<std::vector<std::uint8_t>> all;
    for (Lumadex::Lkel const& element : pack) {
        auto const* bytes = reinterpret_cast<std::uint8_t const*>(&element);
        all.emplace_back(bytes, bytes + element.GetLength());
    }
    return all;
}

// A value element as archives of version 12 hold it on a plain stream,
// the registered streamers' members in order: the basic part, then of the
// setting part only the value streamer; no timing, and an empty fanning part.
inline std::vector<std::uint8_t> Version12Value(std::uint32_t fgtId, std::uint32_t funcId, unsigned int feature,
                                                unsigned int value, unsigned int progOrder, bool fanning)
{
    testsupport::ByteStream out;
    out.qor::ostream::m_version = 12;
    out << static_cast<unsigned char>(Lumadex::LkelBasicData::VALUE) << static_cast<unsigned char>(0)
        << static_cast<unsigned char>(fanning);
    Lumadex::FgtId target;
    target.id = fgtId;
    Lumadex::SaveBare(out, target);
    Lumadex::SaveBare(out, Lumadex::FuncId(funcId));
    for (int i = 0; i < 3; ++i)
        Lumadex::SaveBare(out, Lumadex::PaletteId());
    out << std::uint32_t{progOrder};
    Lumadex::SaveBare(out, Lumadex::FuncValue(funcId, false, feature, value));
    out << false;
    return out.Bytes();
}

// A value element of a global look of version 5: the value sequence with the
// fixture as a plain number.
inline std::vector<std::uint8_t> Version5GlobalValue(std::uint32_t fixture, std::uint32_t funcId)
{
    testsupport::ByteStream out;
    out.qor::ostream::m_version = 5;
    out << std::uint16_t{Lumadex::LkelBasicData::VALUE};
    Lumadex::SaveBare(out, Lumadex::FuncId(funcId));
    out << static_cast<unsigned char>(1) << fixture;
    out << static_cast<unsigned char>(0) << static_cast<unsigned char>(0);
    out << std::uint32_t{0};
    Lumadex::SaveBare(out, Lumadex::FuncValue(funcId, false, 0, 0x8000));
    out << false;
    return out.Bytes();
}

// A global look of version 5 (no embedding) of values of functions 1 and 9
// on fixture 0 and on `secondFixture`.
inline std::vector<std::uint8_t> Version5GlobalLook(std::uint32_t secondFixture)
{
    std::vector<std::uint8_t> bytes = {0x01, 0x00, 0x00, 0x00, 0x00, 0x02};
    for (auto const& element : {Version5GlobalValue(0, 1), Version5GlobalValue(secondFixture, 9)})
        bytes.insert(bytes.end(), element.begin(), element.end());
    return bytes;
}

// A look of version 7 with two elements of the packed form of its version
// on fixture 5: a value of function 12, and a removal of function 13 on
// layer 2. Tagged, the type id is a registered class with its length blocks,
// and each element stands behind its type tag.
inline std::vector<std::uint8_t> Version7Look(bool tagged = false)
{
    testsupport::ByteStream out({}, 0, tagged);
    out.SkipBlocks(tagged);
    out.qor::ostream::m_version = 7;
    out << false << false;
    xtti::type_reg const& typeId = xtti::TypeReg(144);
    Lumadex::TypeId const type(7);
    typeId.save(out, &type, typeId);
    std::vector<std::vector<std::uint8_t>> const elements = {
        {0x00, 0x14, 0x4F, 0xFF, 0x0C, 0x00, 0x00, 0xC4, 0x80, 0x00, 0x00, 0x00, 0x00, 0x05},
        {0x00, 0x14, 0x0F, 0xFF, 0x0D, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05},
    };
    if (!tagged)
        out << static_cast<std::uint32_t>(elements.size());
    for (std::vector<std::uint8_t> const& element : elements) {
        if (tagged)
            out.save_tag(qor::tag_type, Lumadex::Lkel::TypeCode);
        out.write(element.data(), static_cast<unsigned>(element.size()));
    }
    if (tagged)
        out.save_tag(qor::tag_delimit);
    return out.Bytes();
}

} // namespace testsupport
