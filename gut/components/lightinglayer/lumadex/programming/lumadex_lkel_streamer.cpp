/*
 * Loads a look element from its older archive form, in which it is stored as a tree of registered
 * classes, each with a member map. LoadLkelStreamer clears the element, builds an LkelStreamer
 * whose parts all point at it, and starts the registered load of the whole. Each part then comes
 * through LoadStreamerPart, which asks the part's Applies overload whether it belongs to the
 * element, reads its members and hands them over with Apply. The basic part has to be read before
 * the others, since it fills the header by which they decide. The setting part holds one nested
 * part for each kind of setting.
 */
#include "lightinglayer/lumadex/programming/lumadex_lkel_streamer.h"

#include "lightinglayer/lumadex/programming/lumadex_lkel_legacy.h"
#include "system/qorlib/stream.h"
#include "system/xtti/archive.h"

namespace Lumadex {

namespace {

using Basic = LkelBasicData;
using L = Lkel;

// The invalid id is tested on the full value, before the mask, and becomes NoPalette. Other ids
// keep their low 16 bits, so 0x0005 stays 5 and 0x10005 also gives 5.
std::uint32_t PaletteOrNone(PaletteId const& id)
{
    return id.id == Comm::invalid_object_id ? Basic::NoPalette : id.id & 0xFFFF;
}

// Whether the part is read for the element as its basic part left it, and
// what it gives the element once read.
bool Applies(LkelBasicDataStreamer const&, Lkel const&)
{
    // Nothing is known of the element yet, so the basic part cannot depend on it.
    return true;
}

// Sets the header on which the later Applies calls rest, so a change here also changes which parts
// are read after it.
void Apply(LkelBasicDataStreamer& p, Lkel& e)
{
    Basic& h = e.Header();
    // 0 says that the type is known. A type equal to LkelTypeCount is already beyond the table:
    // the header gets BLANK, and the number read stays in unknownType until LoadLkelStreamer looks
    // at it.
    p.unknownType = p.m_lkelType < Basic::LkelTypeCount ? 0 : p.m_lkelType;
    h.SetLkelType(p.unknownType ? Basic::BLANK : static_cast<Basic::LkelType>(p.m_lkelType));
    // The masks keep stored numbers within the bits taken for each type before the cast: a timing
    // type of 6 is read as 2, a fanning type of 3 as 1.
    h.SetTimingType(static_cast<Basic::TimingType>(p.m_timingType & 3));
    h.SetFanningType(static_cast<Basic::FanningType>(p.m_fanningType & 1));
    h.SetFgtId(p.m_fgtId.id);
    h.SetFuncId(p.m_funcId.id);
    h.SetSettingPaletteId(PaletteOrNone(p.m_settingPaletteId));
    h.SetTimingPaletteId(PaletteOrNone(p.m_timingPaletteId));
    h.SetFanningPaletteId(PaletteOrNone(p.m_fanningPaletteId));
}

// One part serves every timing type, so it asks just whether there is a timing at all; sorting out
// the kind is left to FromTiming.
bool Applies(LkelTimingDataStreamer const&, Lkel const& e)
{
    return e.Header().GetTimingType() != Basic::NO_TIMING;
}

// A timing that does not fit the element's timing type is dropped.
void Apply(LkelTimingDataStreamer& p, Lkel& e)
{
    e.FromTiming(p.m_timing);
}

// Tests the fanning bit that the basic part has set, which Apply below takes away again once the
// part is read.
bool Applies(LkelFanningDataStreamer const&, Lkel const& e)
{
    return e.Header().GetFanningType() == Basic::FANNING;
}

// The part has no members that could be given to the element, so the element ends up marked as not
// fanned. The bit has to stay set until here, as Applies needs it to let the part be read.
void Apply(LkelFanningDataStreamer&, Lkel& e)
{
    e.Header().SetFanningType(Basic::NO_FANNING);
}

// Read for every element, because the choice between the kinds of setting is made by the nested
// parts, each by its own Applies.
bool Applies(LkelSettingDataStreamer const&, Lkel const&)
{
    return true;
}

// Nothing is left to do: the nested parts have given their values to the element while this part's
// members were being read.
void Apply(LkelSettingDataStreamer&, Lkel&) {}

// The nested setting parts each compare the setting type with a constant of their own, so that
// fields of one setting are not written over the section of another.
bool Applies(LkelValueDataStreamer const&, Lkel const& e)
{
    return e.Header().GetSettingType() == Basic::VALUE_SETTING;
}

// The function value is one member in the stream but three fields in the element: the percent
// flag, the feature and the number itself.
void Apply(LkelValueDataStreamer& p, Lkel& e)
{
    e.SetSetting(L::Value::ProgOrder, p.m_progOrder);
    e.SetSetting(L::Value::IsPercent, p.m_funcValue.GetIsPercent());
    e.SetSetting(L::Value::FeatureId, p.m_funcValue.GetFeatureId());
    e.SetSetting(L::Value::Data, p.m_funcValue.GetValue());
    e.SetSetting(L::Value::ReleaseFx, p.m_releaseFx);
}

bool Applies(LkelOffsetDataStreamer const&, Lkel const& e)
{
    return e.Header().GetSettingType() == Basic::OFFSET_SETTING;
}

void Apply(LkelOffsetDataStreamer& p, Lkel& e)
{
    e.SetSetting(L::Offset::ProgOrder, p.m_progOrder);
    e.SetSetting(L::Offset::LayerId, p.m_layerId);
    e.SetSetting(L::Offset::IsPercent, p.m_funcOffset.GetIsPercent());
    e.SetSetting(L::Offset::FeatureId, p.m_funcOffset.GetFeatureId());
    e.SetSetting(L::Offset::Data, p.m_funcOffset.GetValue());
}

bool Applies(LkelEffectDataStreamer const&, Lkel const& e)
{
    return e.Header().GetSettingType() == Basic::EFFECT_SETTING;
}

// Most members go straight into a field of the setting. The timing and the crossfade go through
// setters of LkelEffectData instead, which work on the raw setting bytes.
void Apply(LkelEffectDataStreamer& p, Lkel& e)
{
    std::uint8_t* setting = e.PSetting();
    e.SetSetting(L::Effect::ProgOrder, p.m_progOrder);
    e.SetSetting(L::Effect::LayerId, p.m_layerId);
    e.SetSetting(L::Effect::FxTimer, p.m_fxTimer);
    // Period, offset and active time go in by a single call, since the precision is picked for
    // them together. Offset and active time are first converted by Fraction, the one against 3600
    // and the other against 1000.
    LkelEffectData::SetTiming(setting, p.m_period.m_pips,
                              static_cast<unsigned int>(LkelEffectData::Fraction(p.m_offset, 3600)),
                              static_cast<unsigned int>(LkelEffectData::Fraction(p.m_active, 1000)));
    LkelEffectData::SetCrossfadePercent(setting, p.m_xfadePercent.m_percent);
    e.SetSetting(L::Effect::NShot, p.m_nshot);
    e.SetSetting(L::Effect::IsBounce, p.m_isBounce);
    e.SetSetting(L::Effect::IsReverse, p.m_isReverse);
    e.SetSetting(L::Effect::BeatOption, static_cast<std::uint32_t>(p.m_beatOption));
    e.SetSetting(L::Effect::IsPercent, p.m_funcRange.GetIsPercent());
    e.SetSetting(L::Effect::FeatureId, p.m_funcRange.GetFeatureId());
    e.SetSetting(L::Effect::Size, p.m_funcRange.GetValue());
    e.SetSetting(L::Effect::CurveId, p.m_curveId.id);
}

bool Applies(LkelMapDataStreamer const&, Lkel const& e)
{
    return e.Header().GetSettingType() == Basic::MAP_SETTING;
}

// The plot goes in as the number read. m_plotItemId is read along with the rest but stays in the
// part.
void Apply(LkelMapDataStreamer& p, Lkel& e)
{
    e.SetSetting(L::Map::ProgOrder, p.m_progOrder);
    e.SetSetting(L::Map::LayerId, p.m_layerId);
    e.SetSetting(L::Map::FeatureId, p.m_featureId);
    e.SetSetting(L::Map::Plot, p.m_plotId);
    e.SetSetting(L::Map::ColourChannel, static_cast<std::uint32_t>(p.m_channel));
}

template <xtti::type_code Code>
bool Applies(LkelLayeredDataStreamer<Code> const&, Lkel const& e)
{
    // 495 means release and any other code means embedding, which holds as long as 495 and 496 are
    // the two codes instantiated. A third code would need a case of its own here.
    return e.Header().GetSettingType() == (Code == 495 ? Basic::RELEASE_SETTING : Basic::EMBEDDING_SETTING);
}

// Release and embedding settings share the Layered fields, so one body serves both; Applies has
// already made sure that the element has the right one.
template <xtti::type_code Code>
void Apply(LkelLayeredDataStreamer<Code>& p, Lkel& e)
{
    e.SetSetting(L::Layered::ProgOrder, p.m_progOrder);
    e.SetSetting(L::Layered::LayerId, p.m_layerId);
}

bool Applies(LkelExpandingDataStreamer const&, Lkel const& e)
{
    return e.Header().GetSettingType() == Basic::EXPANDING_SETTING;
}

// The kind is a wrapped value in the stream, and its bare data goes into the field.
void Apply(LkelExpandingDataStreamer& p, Lkel& e)
{
    e.SetSetting(L::Expanding::ProgOrder, p.m_progOrder);
    e.SetSetting(L::Expanding::Kind, p.m_kind.data);
}

bool Applies(LkelRemoveDataStreamer const&, Lkel const& e)
{
    return e.Header().GetSettingType() == Basic::REMOVE_SETTING;
}

// The word holds either a layer id or a programming order. It is passed on whole, without finding
// out which of the two it is.
void Apply(LkelRemoveDataStreamer& p, Lkel& e)
{
    e.SetSetting(L::Remove::Word, p.m_layerIdOrProgOrder);
}

} // namespace

// Reads the part's members by its member map when it applies to the
// element, then gives them to the element.
template <class P>
void LoadStreamerPart(qor::istream& s, void* object, xtti::type_reg const& reg)
{
    // The registry hands over an untyped pointer, so P must be the class registered with reg.
    P& part = *static_cast<P*>(object);
    // Applies is asked before reading, so it sees the header as the earlier parts left it. A part
    // that does not apply returns with none of its members read and the element untouched.
    if (!part.element || !Applies(part, *part.element))
        return;
    // For the setting part this call leads back into LoadStreamerPart, once for each nested part
    // that is loaded.
    xtti::load_class(s, object, reg);
    // After a failed read the members may be half filled, so they are not given to the element.
    // What earlier parts have given it stays.
    if (s.igood())
        Apply(part, *part.element);
}

// The nested setting parts are listed one by one, as setting the pointer of m_settingStreamer does
// not reach them. A new part has to be added here too, since its pointer is its one way to the
// element. The element must outlive the streamer.
LkelStreamer::LkelStreamer(Lkel& element)
{
    LkelStreamerPart* const parts[] = {&m_basicStreamer,
                                       &m_timingStreamer,
                                       &m_settingStreamer,
                                       &m_fanningStreamer,
                                       &m_settingStreamer.m_valueStreamer,
                                       &m_settingStreamer.m_offsetStreamer,
                                       &m_settingStreamer.m_effectStreamer,
                                       &m_settingStreamer.m_releaseStreamer,
                                       &m_settingStreamer.m_embeddingStreamer,
                                       &m_settingStreamer.m_expandingStreamer,
                                       &m_settingStreamer.m_removeStreamer,
                                       &m_settingStreamer.m_mapStreamer};
    for (LkelStreamerPart* part : parts)
        part->element = &element;
}

void LoadLkelStreamer(qor::istream& s, Lkel& element)
{
    // Parts that do not apply write nothing, so whatever they would have filled must already be
    // clear and not left from an earlier use of the element.
    element.Clear();
    LkelStreamer streamer(element);
    // 1408 is the code under which LkelStreamer is registered at the end of the file.
    xtti::type_reg const& reg = xtti::TypeReg(1408);
    reg.load(s, &streamer, reg);
    // The refusal waits until the whole element has been read, so that the stream already stands
    // behind it. If the stream has failed, that state is left for the caller to see instead.
    if (s.igood() && streamer.m_basicStreamer.unknownType)
        RefuseUnknownType(streamer.m_basicStreamer.unknownType);
}

// The first number of each member is its type code. The three types are read as plain numbers of
// code 17 and not as enums, so that Apply can check or mask them before the cast.
xtti::member_map const LkelBasicDataStreamer::member_list =
    XTTI_MEMBERS(LkelBasicDataStreamer, XTTI_MEMBER(m_lkelType, 17, 2884), XTTI_MEMBER(m_timingType, 17, 2885),
                 XTTI_MEMBER(m_fanningType, 17, 2886), XTTI_MEMBER(m_fgtId, 148, 2887),
                 XTTI_MEMBER(m_funcId, 126, 2888), XTTI_MEMBER(m_settingPaletteId, 134, 2889),
                 XTTI_MEMBER(m_timingPaletteId, 134, 2922), XTTI_MEMBER(m_fanningPaletteId, 134, 2938));
xtti::member_map const LkelTimingDataStreamer::member_list =
    XTTI_MEMBERS(LkelTimingDataStreamer, XTTI_MEMBER(m_timing, 343, 2890));
xtti::member_map const LkelValueDataStreamer::member_list =
    XTTI_MEMBERS(LkelValueDataStreamer, XTTI_MEMBER(m_progOrder, 489, 2898), XTTI_MEMBER(m_funcValue, 216, 2899),
                 XTTI_MEMBER(m_releaseFx, 18, 2900));
xtti::member_map const LkelOffsetDataStreamer::member_list =
    XTTI_MEMBERS(LkelOffsetDataStreamer, XTTI_MEMBER(m_progOrder, 489, 2901), XTTI_MEMBER(m_layerId, 1409, 2902),
                 XTTI_MEMBER(m_funcOffset, 218, 2903));
xtti::member_map const LkelEffectDataStreamer::member_list = XTTI_MEMBERS(
    LkelEffectDataStreamer, XTTI_MEMBER(m_progOrder, 489, 2904), XTTI_MEMBER(m_layerId, 1409, 2905),
    XTTI_MEMBER(m_fxTimer, 22, 2906), XTTI_MEMBER(m_period, 449, 2907), XTTI_MEMBER(m_offset, 22, 2908),
    XTTI_MEMBER(m_active, 22, 2909), XTTI_MEMBER(m_xfadePercent, 452, 2910), XTTI_MEMBER(m_nshot, 22, 2911),
    XTTI_MEMBER(m_isBounce, 18, 2912), XTTI_MEMBER(m_isReverse, 18, 2913), XTTI_MEMBER(m_beatOption, 451, 2914),
    XTTI_MEMBER(m_funcRange, 217, 2915), XTTI_MEMBER(m_curveId, 113, 2916));
xtti::member_map const LkelMapDataStreamer::member_list =
    XTTI_MEMBERS(LkelMapDataStreamer, XTTI_MEMBER(m_progOrder, 489, 3058), XTTI_MEMBER(m_layerId, 1409, 3059),
                 XTTI_MEMBER(m_featureId, 22, 3066), XTTI_MEMBER(m_plotId, 22, 3060),
                 XTTI_MEMBER(m_plotItemId, 22, 3061), XTTI_MEMBER(m_channel, 1520, 3067));
// Both codes share these member numbers, as they share the class template.
template <xtti::type_code Code>
xtti::member_map const LkelLayeredDataStreamer<Code>::member_list = XTTI_MEMBERS(LkelLayeredDataStreamer<Code>,
                                                                                 XTTI_MEMBER(m_progOrder, 489, 2917),
                                                                                 XTTI_MEMBER(m_layerId, 1409, 2918));
// The definition of member_list is visible in this file alone, so both codes are instantiated
// here.
template class LkelLayeredDataStreamer<495>;
template class LkelLayeredDataStreamer<496>;
xtti::member_map const LkelExpandingDataStreamer::member_list =
    XTTI_MEMBERS(LkelExpandingDataStreamer, XTTI_MEMBER(m_progOrder, 489, 2919), XTTI_MEMBER(m_kind, 189, 2920));
xtti::member_map const LkelRemoveDataStreamer::member_list =
    XTTI_MEMBERS(LkelRemoveDataStreamer, XTTI_MEMBER(m_layerIdOrProgOrder, 22, 2921));
// An empty map: reading this part serves just to reach its Apply.
xtti::member_map const LkelFanningDataStreamer::member_list = XTTI_MEMBERS(LkelFanningDataStreamer);
// The type codes lead to the registrations below, and so to the loader of each nested part. They
// must agree with the codes given there.
xtti::member_map const LkelSettingDataStreamer::member_list = XTTI_MEMBERS(
    LkelSettingDataStreamer, XTTI_MEMBER(m_valueStreamer, 492, 2891), XTTI_MEMBER(m_offsetStreamer, 493, 2892),
    XTTI_MEMBER(m_effectStreamer, 494, 2893), XTTI_MEMBER(m_releaseStreamer, 495, 2894),
    XTTI_MEMBER(m_embeddingStreamer, 496, 2895), XTTI_MEMBER(m_expandingStreamer, 497, 2896),
    XTTI_MEMBER(m_removeStreamer, 498, 2897), XTTI_MEMBER(m_mapStreamer, 1518, 3062));
// The basic part stands first because timing, fanning and the nested settings all test the header
// it fills.
xtti::member_map const LkelStreamer::member_list =
    XTTI_MEMBERS(LkelStreamer, XTTI_MEMBER(m_basicStreamer, 1362, 2880), XTTI_MEMBER(m_timingStreamer, 1363, 2881),
                 XTTI_MEMBER(m_settingStreamer, 1364, 2882), XTTI_MEMBER(m_fanningStreamer, 1380, 2883));

} // namespace Lumadex

namespace {

// The whole is not a part itself and has no Applies or Apply, so its members are loaded directly.
// The loaders here are named after the first argument of the XTTI_CLASS lines below, with _load
// added.
void LkelStreamer_load(qor::istream& s, void* object, xtti::type_reg const& reg)
{
    xtti::load_class(s, object, reg);
}

// Calling load_class directly here would fill the part's members but never pass them to the
// element.
void LkelBasicDataStreamer_load(qor::istream& s, void* object, xtti::type_reg const& reg)
{
    Lumadex::LoadStreamerPart<Lumadex::LkelBasicDataStreamer>(s, object, reg);
}

void LkelTimingDataStreamer_load(qor::istream& s, void* object, xtti::type_reg const& reg)
{
    Lumadex::LoadStreamerPart<Lumadex::LkelTimingDataStreamer>(s, object, reg);
}

void LkelSettingDataStreamer_load(qor::istream& s, void* object, xtti::type_reg const& reg)
{
    Lumadex::LoadStreamerPart<Lumadex::LkelSettingDataStreamer>(s, object, reg);
}

void LkelValueDataStreamer_load(qor::istream& s, void* object, xtti::type_reg const& reg)
{
    Lumadex::LoadStreamerPart<Lumadex::LkelValueDataStreamer>(s, object, reg);
}

void LkelOffsetDataStreamer_load(qor::istream& s, void* object, xtti::type_reg const& reg)
{
    Lumadex::LoadStreamerPart<Lumadex::LkelOffsetDataStreamer>(s, object, reg);
}

void LkelEffectDataStreamer_load(qor::istream& s, void* object, xtti::type_reg const& reg)
{
    Lumadex::LoadStreamerPart<Lumadex::LkelEffectDataStreamer>(s, object, reg);
}

void LkelMapDataStreamer_load(qor::istream& s, void* object, xtti::type_reg const& reg)
{
    Lumadex::LoadStreamerPart<Lumadex::LkelMapDataStreamer>(s, object, reg);
}

// This loader and the next run the same template code; the type code alone decides which setting
// the part is matched with.
void LkelReleaseDataStreamer_load(qor::istream& s, void* object, xtti::type_reg const& reg)
{
    Lumadex::LoadStreamerPart<Lumadex::LkelReleaseDataStreamer>(s, object, reg);
}

void LkelEmbeddingDataStreamer_load(qor::istream& s, void* object, xtti::type_reg const& reg)
{
    Lumadex::LoadStreamerPart<Lumadex::LkelEmbeddingDataStreamer>(s, object, reg);
}

void LkelExpandingDataStreamer_load(qor::istream& s, void* object, xtti::type_reg const& reg)
{
    Lumadex::LoadStreamerPart<Lumadex::LkelExpandingDataStreamer>(s, object, reg);
}

void LkelRemoveDataStreamer_load(qor::istream& s, void* object, xtti::type_reg const& reg)
{
    Lumadex::LoadStreamerPart<Lumadex::LkelRemoveDataStreamer>(s, object, reg);
}

void LkelFanningDataStreamer_load(qor::istream& s, void* object, xtti::type_reg const& reg)
{
    Lumadex::LoadStreamerPart<Lumadex::LkelFanningDataStreamer>(s, object, reg);
}

} // namespace

// Nothing writes these forms: they are registered to be read.
xtti::typedef_reg Lumadex_ProgOrder_reg(489, 22);
// Lets the member maps name a layer id by a code of its own, 1409, while it is read as type 17,
// just as 489 is read as 22.
xtti::typedef_reg Lumadex_LayerId_reg(1409, 17);
XTTI_CLASS(LkelStreamer, Lumadex::LkelStreamer, 1408, "LkelStreamer", Lumadex::LkelStreamer::member_list, user_load);
// 1362, 1363, 1364 and 1380 are the codes by which LkelStreamer's member map names its four parts;
// a change must be made in both places.
XTTI_CLASS(LkelBasicDataStreamer, Lumadex::LkelBasicDataStreamer, 1362, "LkelBasicDataStreamer",
           Lumadex::LkelBasicDataStreamer::member_list, user_load);
XTTI_CLASS(LkelTimingDataStreamer, Lumadex::LkelTimingDataStreamer, 1363, "LkelTimingDataStreamer",
           Lumadex::LkelTimingDataStreamer::member_list, user_load);
XTTI_CLASS(LkelSettingDataStreamer, Lumadex::LkelSettingDataStreamer, 1364, "LkelSettingDataStreamer",
           Lumadex::LkelSettingDataStreamer::member_list, user_load);
XTTI_CLASS(LkelValueDataStreamer, Lumadex::LkelValueDataStreamer, 492, "LkelValueDataStreamer",
           Lumadex::LkelValueDataStreamer::member_list, user_load);
XTTI_CLASS(LkelOffsetDataStreamer, Lumadex::LkelOffsetDataStreamer, 493, "LkelOffsetDataStreamer",
           Lumadex::LkelOffsetDataStreamer::member_list, user_load);
XTTI_CLASS(LkelEffectDataStreamer, Lumadex::LkelEffectDataStreamer, 494, "LkelEffectDataStreamer",
           Lumadex::LkelEffectDataStreamer::member_list, user_load);
// 495 appears here, in the setting part's member map and in the Applies test that picks the
// release setting, and all three must agree.
XTTI_CLASS(LkelReleaseDataStreamer, Lumadex::LkelReleaseDataStreamer, 495, "LkelReleaseDataStreamer",
           Lumadex::LkelReleaseDataStreamer::member_list, user_load);
XTTI_CLASS(LkelEmbeddingDataStreamer, Lumadex::LkelEmbeddingDataStreamer, 496, "LkelEmbeddingDataStreamer",
           Lumadex::LkelEmbeddingDataStreamer::member_list, user_load);
XTTI_CLASS(LkelExpandingDataStreamer, Lumadex::LkelExpandingDataStreamer, 497, "LkelExpandingDataStreamer",
           Lumadex::LkelExpandingDataStreamer::member_list, user_load);
XTTI_CLASS(LkelRemoveDataStreamer, Lumadex::LkelRemoveDataStreamer, 498, "LkelRemoveDataStreamer",
           Lumadex::LkelRemoveDataStreamer::member_list, user_load);
XTTI_CLASS(LkelMapDataStreamer, Lumadex::LkelMapDataStreamer, 1518, "LkelMapDataStreamer",
           Lumadex::LkelMapDataStreamer::member_list, user_load);
XTTI_CLASS(LkelFanningDataStreamer, Lumadex::LkelFanningDataStreamer, 1380, "LkelFanningDataStreamer",
           Lumadex::LkelFanningDataStreamer::member_list, user_load);
