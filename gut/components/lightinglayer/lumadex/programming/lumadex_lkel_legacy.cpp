/*
 * Picks the reader for an archive's version, then applies the steps that the old versions share.
 * Versions 12 and 13 are settled at once; older elements go on through the ids, the refusals and
 * the value conversion, in that order. Each refusal waits until the element's bytes are consumed,
 * so that the stream stands at the next element when it is thrown. A failed read throws nothing
 * here: it stays in the stream's state, which is tested between the steps.
 */
#include "lightinglayer/lumadex/programming/lumadex_lkel_legacy.h"

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_value_archive.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel_packed.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel_streamer.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel_v1.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/stream.h"

#include <cstdint>

namespace Lumadex {

namespace {

using Basic = LkelBasicData;

// The old unit whose values were stored four times larger.
constexpr unsigned int quarterUnit = 14;

[[noreturn]] void Refuse(char const* message)
{
    OS_LOG(LkelLogContext(), Os::Log::Error, message);
    throw qor::runtime();
}

// A failed read gives 0 without a lookup. Since 0 passes the range checks, a broken stream is not
// taken for an id out of range.
std::uint32_t ReadId(qor::istream& s, Comm::array_id array)
{
    std::uint32_t stored = 0;
    s >> stored;
    return s.igood() ? LoadedId(s, array, stored) : 0;
}

} // namespace

void RefuseUnknownType(unsigned int type)
{
    OS_LOG(LkelLogContext(), Os::Log::Error, "Unknown LkelType " << type);
    throw qor::runtime();
}

void LoadTranslatedIds(qor::istream& s, Lkel& element)
{
    Basic& h = element.Header();
    std::uint32_t const fgt = h.GetFgtId();
    // An id beyond its range is only noted at first, because palette and curve ids may still
    // follow and must be read before the throw.
    char const* beyond = nullptr;
    if (!(fgt & FgtId::GroupOrTypeBit)) {
        std::uint32_t const id = ReadId(s, FIXTURE_ID_SPACE);
        if (id > FgtId::FixtureField)
            beyond = "Fixture ID for lkel exceeds maximum ID range";
        else
            h.SetFgtId(id);
    } else if (fgt != Basic::NoTarget && !(fgt & FgtId::TypeBit)) {
        std::uint32_t const id = ReadId(s, GROUP_ID_SPACE);
        if (id > FgtId::GroupField)
            beyond = "Group ID for lkel exceeds maximum ID range";
        else
            h.SetFgtId(FgtId::GroupOrTypeBit | id);
    } else {
        // NoTarget comes here too, so a type id is read for it as well.
        std::uint32_t const id = ReadId(s, TYPE_ID_SPACE);
        if (id > FgtId::NoType)
            beyond = "Type ID for lkel exceeds maximum ID range";
        else
            h.SetFgtId(Basic::TypeTarget | id);
    }
    if (h.GetSettingPaletteId() != Basic::NoPalette) {
        std::uint32_t const palette = ReadId(s, PALETTE_ID_SPACE);
        // One stored id serves all three palettes; timing and fanning take it only where they
        // already refer to a palette.
        h.SetSettingPaletteId(palette);
        if (h.GetTimingPaletteId() != Basic::NoPalette)
            h.SetTimingPaletteId(palette);
        if (h.GetFanningPaletteId() != Basic::NoPalette)
            h.SetFanningPaletteId(palette);
    }
    if (h.GetSettingType() == Basic::EFFECT_SETTING)
        element.SetSetting(Lkel::Effect::CurveId, ReadId(s, EFFECTCURVE_ID_SPACE));
    if (beyond && s.igood())
        Refuse(beyond);
}

void ConvertLegacyValue(qor::istream& s, Lkel& element)
{
    if (element.Header().GetSettingType() != Basic::VALUE_SETTING)
        return;
    Comm::ArrayRef const functions = StreamArray(s, Function::ArrayId);
    if (!functions)
        return;
    Comm::ConstObjectRef<Function> const function(functions->GetObject(element.Header().GetFuncId(), throw_off));
    unsigned int const feature = element.GetSetting(Lkel::Value::FeatureId);
    if (!function || !function->FeatureIsValid(feature) || function->features[feature].GetUnitId() != quarterUnit)
        return;
    // Dropping two bits divides by four: a stored 1000 becomes 250.
    element.SetSetting(Lkel::Value::Data, element.GetSetting(Lkel::Value::Data) >> 2);
}

void LoadLegacyLkel(qor::istream& s, Lkel& element)
{
    std::int32_t const version = s.m_version;
    if (version == 13) {
        element.Clear();
        s.setifail(L"Archives of version 13 hold no look elements");
        return;
    }
    if (version == 12) {
        LoadLkelStreamer(s, element);
        return;
    }
    bool local = false;
    unsigned int type = 0;
    if (version >= 8)
        local = v11::Lkel::load(s, element);
    else if (version == 7)
        local = v7::Lkel::load(s, element);
    else
        local = v1::Lkel::load(s, element, type);
    if (!s.igood())
        return;
    if (version >= 6)
        LoadTranslatedIds(s, element);
    if (!s.igood())
        return;
    // Only the reader for versions below 7 reports a type; for the packed forms it is still 0 and
    // passes.
    if (type >= Basic::LkelTypeCount)
        RefuseUnknownType(type);
    if (local)
        Refuse("A locally stored effect cannot be held in a look element");
    if (version <= 9)
        ConvertLegacyValue(s, element);
}

} // namespace Lumadex
