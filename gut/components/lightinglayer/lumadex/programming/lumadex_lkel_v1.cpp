/*
 * Reads one element, field by field, from a stream of an early archive and packs it into the
 * element's header and setting. The header's function, target, palette and timing come first, then
 * the setting, because the header's type selects the setting's layout and its function goes into
 * the values read there. The stream's version decides which fields are present and in what order,
 * so a value the element has no place for is still read, to bring the stream to the next one. The
 * element type and the effect's local flag go back to the caller beside the element.
 */
#include "lightinglayer/lumadex/programming/lumadex_lkel_v1.h"

#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/basics/lumadex_timing.h"
#include "lightinglayer/lumadex/library/lumadex_bare_values.h"
#include "lightinglayer/lumadex/library/lumadex_func_range.h"
#include "lightinglayer/lumadex/library/lumadex_func_value.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_effect_types.h"
#include "system/qorlib/stream.h"

#include <cstdint>

namespace Lumadex::v1 {

namespace {

using Basic = LkelBasicData;
using L = Lumadex::Lkel;

// Versions 1 to 3 held an effect id where later ones hold the layer.
constexpr std::int32_t firstLayerVersion = 4;

bool Old(qor::istream& s)
{
    // With the limit at 4, version 3 still takes the effect id forms and version 4 the layer
    // forms.
    return s.m_version < firstLayerVersion;
}

std::uint32_t ReadWord(qor::istream& s)
{
    std::uint32_t word = 0;
    s >> word;
    return word;
}

// The layer of versions 4 and later; before, an effect id that no element
// can hold, and the first layer.
std::uint32_t ReadLayer(qor::istream& s)
{
    if (!Old(s))
        return ReadWord(s);
    // The id is read only to move the stream past it; the caller gets layer 1 whatever it was.
    EffectId dropped;
    LoadBare(s, dropped);
    return 1;
}

// The meaning of the kind byte depends on the version. From version 6, 0 and 1 are a fixture, 2 a
// group and anything else a type; before that, 0 is a group and anything else a fixture. Each id
// is masked to its field, so that excess bits cannot spill into the bits that tell groups and
// types apart.
void ReadTarget(qor::istream& s, Basic& h)
{
    unsigned char kind = 0;
    s >> kind;
    if (s.m_version >= 6) {
        if (kind <= 1) {
            FixId fixture;
            LoadBare(s, fixture);
            h.SetFgtId(fixture.id & FgtId::FixtureField);
        } else if (kind == 2) {
            GroupId group;
            LoadBare(s, group);
            h.SetFgtId(FgtId::GroupOrTypeBit | (group.id & FgtId::GroupField));
        } else {
            TypeId type;
            LoadBare(s, type);
            h.SetFgtId(Basic::TypeTarget | (type.id & FgtId::GroupField));
        }
        return;
    }
    if (kind) {
        // The look that owns the element puts the flag into the context before its elements are
        // read. Without a pointer, or with the flag false, the fixture is a registered id; reading
        // the wrong form would misplace every later field.
        auto const* global = static_cast<bool const*>(s.ReadContext(Lkel::GlobalLookContext));
        std::uint32_t fixture = 0;
        if (global && *global) {
            s >> fixture;
        } else {
            FixId id;
            LoadBare(s, id);
            fixture = id.id;
        }
        h.SetFgtId(fixture & FgtId::FixtureField);
        return;
    }
    GroupId group;
    LoadBare(s, group);
    h.SetFgtId(FgtId::GroupOrTypeBit | (group.id & FgtId::GroupField));
}

// A function value's feature, percent flag and value into the setting.
template <class V>
void ReadFuncValue(qor::istream& s, L& element, PackedField isPercent, PackedField feature, PackedField data)
{
    // The value gets its function before it is read, so the header's function must already be set.
    // The header has its own marker for no function, which is turned back into the library's here,
    // the reverse of the step in load.
    V value;
    value.SetFuncId(element.Header().GetFuncId() == Basic::NoFunction ? Function::NoFunction
                                                                      : element.Header().GetFuncId());
    LoadBare(s, value);
    element.SetSetting(isPercent, value.GetIsPercent());
    element.SetSetting(feature, value.GetFeatureId());
    element.SetSetting(data, value.GetValue());
}

// The effect's values; whether it was stored locally.
bool ReadEffect(qor::istream& s, L& element)
{
    element.SetSetting(L::Effect::ProgOrder, ReadWord(s));
    // Old effects hold a flag and an effect id here and no timer, so the timer keeps what Clear
    // left.
    if (Old(s)) {
        bool dropped = false;
        s >> dropped;
        element.SetSetting(L::Effect::LayerId, ReadLayer(s));
    } else {
        element.SetSetting(L::Effect::LayerId, ReadWord(s));
        element.SetSetting(L::Effect::FxTimer, ReadWord(s));
    }
    Pips period, offset, active;
    LoadBare(s, period);
    LoadBare(s, offset);
    LoadBare(s, active);
    // Offset and active are stored as times but kept as 16-bit fractions of the period: with a
    // period of 200, an offset of 50 gives (50 << 16) / 200 = 16384, a quarter. The shift is done
    // in 64 bits so that long times lose no high bits, and a period of 0 gives 0 for both instead
    // of a division by zero.
    std::uint64_t const pips = period.m_pips;
    LkelEffectData::SetTiming(element.PSetting(), period.m_pips,
                              pips ? static_cast<unsigned int>((std::uint64_t{offset.m_pips} << 16) / pips) : 0,
                              pips ? static_cast<unsigned int>((std::uint64_t{active.m_pips} << 16) / pips) : 0);
    CrossfadePercent crossfade;
    LoadBare(s, crossfade);
    LkelEffectData::SetCrossfadePercent(element.PSetting(), crossfade.m_percent);
    element.SetSetting(L::Effect::NShot, ReadWord(s));
    bool bounce = false;
    s >> bounce;
    element.SetSetting(L::Effect::IsBounce, bounce);
    EffectBeatOption beat = EffectBeatOption::Chase;
    LoadBare(s, beat);
    element.SetSetting(L::Effect::BeatOption, static_cast<std::uint32_t>(beat));
    ReadFuncValue<FuncRange>(s, element, L::Effect::IsPercent, L::Effect::FeatureId, L::Effect::Size);
    // The flag stands before the curve in the stream, so it is held until the curve is read and
    // then returned.
    unsigned char local = 0;
    s >> local;
    EffectCurveId curve;
    LoadBare(s, curve);
    element.SetSetting(L::Effect::CurveId, curve.id);
    // No reverse flag is read in this form, so the field is set to 0 outright.
    element.SetSetting(L::Effect::IsReverse, 0);
    return local != 0;
}

bool ReadSetting(qor::istream& s, L& element)
{
    // The type comes from the header, so load must set it before this call. Only the effect branch
    // can return true.
    switch (element.Header().GetSettingType()) {
    case Basic::REMOVE_SETTING: {
        unsigned char form = 0;
        s >> form;
        // The word is an effect id only for form 0 before version 4, and then becomes layer 1.
        // With another form, or in a later version, it is taken as it stands.
        element.SetSetting(L::Remove::Word, form || !Old(s) ? ReadWord(s) : ReadLayer(s));
        return false;
    }
    case Basic::EMBEDDING_SETTING:
    case Basic::RELEASE_SETTING:
        // The layer comes before the program order here, as in offsets; effects store them the
        // other way round.
        element.SetSetting(L::Layered::LayerId, ReadLayer(s));
        element.SetSetting(L::Layered::ProgOrder, ReadWord(s));
        return false;
    case Basic::EXPANDING_SETTING: {
        Kind kind;
        LoadBare(s, kind);
        element.SetSetting(L::Expanding::Kind, kind.data);
        element.SetSetting(L::Expanding::ProgOrder, ReadWord(s));
        return false;
    }
    case Basic::VALUE_SETTING: {
        element.SetSetting(L::Value::ProgOrder, ReadWord(s));
        ReadFuncValue<FuncValue>(s, element, L::Value::IsPercent, L::Value::FeatureId, L::Value::Data);
        bool release = false;
        if (!Old(s))
            s >> release;
        element.SetSetting(L::Value::ReleaseFx, release);
        return false;
    }
    case Basic::OFFSET_SETTING: {
        // In an old offset the dropped flag follows the effect id, while in an old effect it
        // precedes it.
        if (Old(s)) {
            bool dropped = false;
            element.SetSetting(L::Offset::LayerId, ReadLayer(s));
            s >> dropped;
        } else {
            element.SetSetting(L::Offset::LayerId, ReadWord(s));
        }
        element.SetSetting(L::Offset::ProgOrder, ReadWord(s));
        ReadFuncValue<FuncOffset>(s, element, L::Offset::IsPercent, L::Offset::FeatureId, L::Offset::Data);
        return false;
    }
    case Basic::EFFECT_SETTING:
        return ReadEffect(s, element);
    default:
        return false;
    }
}

} // namespace

bool Lkel::load(qor::istream& s, Lumadex::Lkel& element, unsigned int& type)
{
    OS_LOG(LkelLogContext(), Os::Log::Debug, "Loading legacy lkel version 1");
    element.Clear();
    Basic& h = element.Header();
    std::uint16_t stored = 0;
    s >> stored;
    // The low five bits hold the type, so 0x23 gives 3. The caller gets this number even where the
    // element is given another type below.
    type = stored & 0x1F;
    FuncId func;
    LoadBare(s, func);
    // The library's marker is compared before the mask is applied, since masking first would leave
    // nothing to compare it with. Other ids are cut to the width of the header's field.
    h.SetFuncId(func.id == Function::NoFunction ? Basic::NoFunction : func.id & Basic::NoFunction);
    ReadTarget(s, h);
    unsigned char hasPalette = 0;
    s >> hasPalette;
    // Without a palette the header keeps the value Clear gave it; the timing below works the same
    // way.
    if (hasPalette) {
        PaletteId palette;
        LoadBare(s, palette);
        h.SetSettingPaletteId(palette.id);
    }
    unsigned char hasTiming = 0;
    s >> hasTiming;
    if (hasTiming) {
        Timing timing;
        LoadBare(s, timing);
        element.SetTiming(timing);
    }
    // Types from 16 on carry nothing more; beyond the table the caller
    // refuses them.
    if (type >= Basic::BLANK) {
        // The element is left as a removal with word 0, and timing read above is switched off
        // again, so it stays well formed whatever the caller does with the type.
        h.SetLkelType(Basic::REMOVE);
        h.SetTimingType(Basic::NO_TIMING);
        element.SetSetting(L::Remove::Word, 0);
        return false;
    }
    h.SetLkelType(static_cast<Basic::LkelType>(type));
    // A failed stream skips the setting and returns false, the same result as for an element
    // without a local effect, so the stream has to be checked separately.
    return s.igood() && ReadSetting(s, element);
}

} // namespace Lumadex::v1
