/*
 * Holds a look as maps from target to sort key to element while further elements are merged in,
 * and records beside it what would take the merge back. The constructor loads a pack, MergeLkel
 * brings in one element at a time, and the GetLook functions write a map out again. Both maps are
 * worked on per target: CheckMutex finds functions that cannot stay beside a new one, and
 * RemoveFunc moves them across. Displaced elements go to the front of their key's list, so the
 * newest change comes first.
 */
#include "lightinglayer/lumadex/programming/lumadex_look_merger.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/misc/lumadex_func_status.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_look.h"
#include "lightinglayer/lumadex/programming/lumadex_look_builder.h"
#include "system/comm/object/comm_exception.h"
#include "system/comm/object/comm_object_ref.h"

#include <algorithm>
#include <iterator>

namespace Lumadex {

namespace {

using Basic = LkelBasicData;

// PairedFunction returns this for no partner and RemoveFunc ignores it, so the result of one can
// go straight into the other.
constexpr std::uint32_t noFunctionId = 0xFFFFFFFF;
// A type target has both bits and a group only GroupOrTypeBit, so a test must compare with the
// whole mask, not just for nonzero.
constexpr std::uint32_t greedyTargetBits = FgtId::GroupOrTypeBit | FgtId::TypeBit;
constexpr std::uint32_t globalTypeNumber = 1022;

// The first and second functions of each pair.
struct FunctionPair {
    std::uint32_t first;
    std::uint32_t second;
};
// A table, because the second is not always the next number: 51 goes with 53 and 139 with 164.
constexpr FunctionPair functionPairs[] = {{15, 16},   {17, 18},   {19, 20},   {34, 35},   {37, 38},
                                          {51, 53},   {86, 87},   {139, 164}, {161, 162}, {571, 572},
                                          {858, 859}, {861, 862}, {864, 865}};

// The layer of an element, and whether its setting type has one at all:
// a remove's whole word counts as its layer.
bool LayerOf(Lkel const& element, unsigned int& layer)
{
    switch (element.Header().GetSettingType()) {
    case Basic::REMOVE_SETTING:
        layer = element.GetSetting(Lkel::Remove::Word);
        return true;
    case Basic::EMBEDDING_SETTING:
    case Basic::RELEASE_SETTING:
        layer = element.GetSetting(Lkel::Layered::LayerId);
        return true;
    case Basic::EFFECT_SETTING:
        layer = element.GetSetting(Lkel::Effect::LayerId);
        return true;
    case Basic::OFFSET_SETTING:
        layer = element.GetSetting(Lkel::Offset::LayerId);
        return true;
    case Basic::MAP_SETTING:
        layer = element.GetSetting(Lkel::Map::LayerId);
        return true;
    default:
        // Set even when there is no layer, so a caller may ignore the result and read 0.
        layer = 0;
        return false;
    }
}

bool IsRemoveElement(Lkel const& element)
{
    return element.Header().GetLkelType() == Basic::REMOVE;
}

std::uint32_t PaletteOf(Basic const& header, Basic::Section section)
{
    switch (section) {
    case Basic::TimingSection:
        return header.GetTimingPaletteId();
    case Basic::SettingSection:
        return header.GetSettingPaletteId();
    case Basic::FanningSection:
        return header.GetFanningPaletteId();
    }
    return Basic::NoPalette;
}

void SetPalette(Basic& header, Basic::Section section, std::uint32_t id)
{
    switch (section) {
    case Basic::TimingSection:
        header.SetTimingPaletteId(id);
        return;
    case Basic::SettingSection:
        header.SetSettingPaletteId(id);
        return;
    case Basic::FanningSection:
        header.SetFanningPaletteId(id);
        return;
    }
}

// The existing element with each section that the merged one has or names
// a palette for taken from it, the timing only when asked. The header is
// settled first and the data copied after, since a new timing size moves
// the setting.
Lkel Combined(Lkel const& existing, Lkel const& merged, bool takeTiming)
{
    // Indexed by section, so the section values must be 0, 1 and 2. If the merged element has only
    // a setting, that comes from it, and timing and fanning stay with the existing one.
    Lkel const* from[3] = {&existing, &existing, &existing};
    for (Basic::Section section : {Basic::TimingSection, Basic::SettingSection, Basic::FanningSection}) {
        if (section == Basic::TimingSection && !takeTiming)
            continue;
        if (merged.Header().HasSection(section) || PaletteOf(merged.Header(), section) != Basic::NoPalette)
            from[section] = &merged;
    }
    Lkel combined(existing);
    for (Basic::Section section : {Basic::TimingSection, Basic::SettingSection, Basic::FanningSection}) {
        Basic const& source = from[section]->Header();
        // The ID is copied even when it is NoPalette: a merged hard value thus clears the palette
        // reference that the existing element had.
        SetPalette(combined.Header(), section, PaletteOf(source, section));
        combined.Header().CopySectionType(source, section);
    }
    combined.CopyTiming(*from[Basic::TimingSection]);
    combined.CopySetting(*from[Basic::SettingSection]);
    combined.CopyFanning(*from[Basic::FanningSection]);
    return combined;
}

// The undo entry for a key that held nothing before the merge: putting it back means removing the
// element.
Lkel RemoveOf(Lkel const& element)
{
    Lkel remove;
    remove.CtorCopyRemove(element);
    return remove;
}

void AppendAll(PackBuilder<Lkel>& builder, LookMerger::FgtMap const& map)
{
    for (auto const& [fgt, keys] : map)
        for (auto const& [key, list] : keys)
            for (LookMerger::LkelNode const& node : list)
                builder.Append(node.lkel);
}

} // namespace

// With `checkMutex`, the exclusions also apply among the loaded elements: a later one displaces
// earlier ones that its parameter excludes.
LookMerger::LookMerger(Pack<Lkel> const& pack, bool checkMutex, bool singleLayer, bool* droppedLayers)
    : m_checkMutex(checkMutex)
{
    for (auto it = pack.begin(); it != pack.end(); ++it) {
        Lkel const& element = *it;
        unsigned int layer = 0;
        LayerOf(element, layer);
        if (singleLayer && layer > 1) {
            if (droppedLayers)
                *droppedLayers = true;
            continue;
        }
        LkelSortKey const& key = it.GetSortKey();
        KeyMap& merged = m_merged[key.fgtId];
        KeyMap& displaced = m_displaced[key.fgtId];
        if (checkMutex)
            CheckMutex(element, merged, displaced);
        LkelList& list = merged[key];
        // The first element of a key wins; a later duplicate is ignored.
        if (list.empty())
            list.emplace_back(element);
    }
}

// A new key gets the element, with a remove as its undo. A key already held is combined or erased,
// with its old element as the undo. A remove for a key that holds nothing changes no element.
void LookMerger::MergeLkel(Lkel const& lkel, bool takeTiming)
{
    LkelSortKey const key = lkel.GetSortKey();
    KeyMap& merged = m_merged[key.fgtId];
    KeyMap& displaced = m_displaced[key.fgtId];
    // This reference stays good while CheckMutex adds other keys to `displaced`, since a std::map
    // does not move its entries.
    LkelList& undo = displaced[key];
    bool const remove = IsRemoveElement(lkel);
    // The lookup may leave an empty list behind, which adds nothing when the map is written out.
    if (merged[key].empty()) {
        if (!remove) {
            if (m_checkMutex)
                CheckMutex(lkel, merged, displaced);
            // Looked up again: the check may have erased the key's entry.
            merged[key].emplace_back(lkel);
            undo.emplace_front(RemoveOf(lkel));
        }
    } else {
        auto const entry = merged.find(key);
        Lkel& existing = entry->second.front().lkel;
        // Copied before the change below, which overwrites or erases the existing element.
        undo.emplace_front(existing);
        if (!remove) {
            existing = Combined(existing, lkel, takeTiming);
        } else {
            merged.erase(entry);
            if (FuncId(lkel.Header().GetFuncId()).GetStatus() & FUNC_HAS_OFFSET)
                RemoveFunc(PairedFunction(key.funcId), merged, displaced);
        }
    }
    if (!AsksToReleaseEffects(lkel))
        return;
    // Moves the function's elements on layers other than 0 to the displaced ones. With layers 0, 1
    // and 2 held, only layer 0 remains; elements whose setting type has no layer stay as well.
    for (auto it = merged.begin(); it != merged.end();) {
        unsigned int layer = 0;
        // The empty test has to come first, as front() needs an element.
        if (it->second.empty() || it->first.funcId != key.funcId || !LayerOf(it->second.front().lkel, layer) ||
            layer == 0) {
            ++it;
            continue;
        }
        displaced[it->first].emplace_front(it->second.front().lkel);
        it = merged.erase(it);
    }
}

// Both maps must belong to the element's target. Fixture and type targets are checked, each by its
// own parameter list; a missing object, array or parameter means that nothing is excluded.
void LookMerger::CheckMutex(Lkel const& lkel, KeyMap& merged, KeyMap& displaced)
{
    std::uint32_t const target = lkel.GetSortKey().fgtId;
    std::uint32_t const funcId = lkel.Header().GetFuncId();
    if (!(target & FgtId::GroupOrTypeBit)) {
        if (!Fixture::parray || !Parameter::parray)
            return;
        Comm::ConstObjectRef<Fixture> const fixture(Fixture::parray->GetObject(target, throw_off));
        if (!fixture)
            return;
        unsigned int const paramId = fixture->FuncId2ParamId(funcId);
        if (paramId == Fixture::NoParameter)
            return;
        Comm::ConstObjectRef<Parameter> const parameter(Parameter::parray->GetObject(paramId, throw_off));
        if (!parameter)
            return;
        SharedParamIds const& shared = fixture->sharedParamIds;
        // Bit i of the mask stands for entry i of the fixture's list. The two can differ in
        // length, so both bound the loop.
        for (unsigned int i = 0; i < parameter->mutexParams.size() && i < shared.size(); ++i)
            if (parameter->mutexParams.test(i))
                RemoveFunc(shared[i].funcId.id, merged, displaced);
        return;
    }
    // Group targets end here unchecked.
    if ((target & greedyTargetBits) != greedyTargetBits)
        return;
    // No target is checked as type 4095, which no show has.
    std::uint32_t const type = target & FgtId::GroupField;
    if (type == globalTypeNumber || type == FgtId::NoType || !TypeBody::parray || !Parameter::parray)
        return;
    Comm::ConstObjectRef<TypeBody> const body(TypeBody::parray->GetObject(type, throw_off));
    if (!body)
        return;
    unsigned int paramId = TypeBody::NoParameter;
    try {
        paramId = body->FuncId2ParamId(funcId);
    } catch (Comm::not_ready const&) {
        // A parameter the body names is missing: nothing to check against.
        return;
    }
    if (paramId == TypeBody::NoParameter)
        return;
    Comm::ConstObjectRef<Parameter> const parameter(Parameter::parray->GetObject(paramId, throw_off));
    if (!parameter)
        return;
    OwnedParamIds const& owned = body->ownedParamIds;
    for (unsigned int i = 0; i < parameter->mutexParams.size() && i < owned.size(); ++i) {
        if (!parameter->mutexParams.test(i))
            continue;
        // A type lists parameter IDs, not functions, so the function has to be read from each
        // excluded parameter.
        Comm::ConstObjectRef<Parameter> const excluded(Parameter::parray->GetObject(owned[i], throw_off));
        if (excluded)
            RemoveFunc(excluded->funcId.id, merged, displaced);
    }
}

void LookMerger::RemoveFunc(std::uint32_t funcId, KeyMap& from, KeyMap& to)
{
    // None is no function: it matches no element, not those without one.
    if (funcId == noFunctionId || funcId >= Basic::NoFunction || from.empty())
        return;
    // The target is read from the first key, so `from` must hold the keys of one target only.
    std::uint32_t const fgt = from.begin()->first.fgtId;
    // Starts at the function's layer 0 and runs while the function stays the same, so its elements
    // on other layers go too.
    for (auto it = from.lower_bound(LkelSortKey{fgt, funcId, 0}); it != from.end() && it->first.funcId == funcId;) {
        if (!it->second.empty())
            to[it->first].emplace_front(it->second.front().lkel);
        it = from.erase(it);
    }
}

// Works one way only: 15 gives 16, but 16 gives none.
std::uint32_t LookMerger::PairedFunction(std::uint32_t funcId)
{
    auto const pair = std::find_if(std::begin(functionPairs), std::end(functionPairs),
                                   [funcId](FunctionPair const& p) { return p.first == funcId; });
    return pair == std::end(functionPairs) ? noFunctionId : pair->second;
}

void LookMerger::GetLook(Pack<Lkel>& pack) const
{
    PackBuilder<Lkel> builder;
    AppendAll(builder, m_merged);
    builder.Finish(pack);
}

void LookMerger::GetLook(Look& look, FgtMap const& map)
{
    PackBuilder<Lkel> builder;
    AppendAll(builder, map);
    // Both flags are worked out anew from the map, so a flag set for the look's former content
    // does not linger.
    look.hasEmbedded = false;
    look.hasGreedy = false;
    for (auto const& [fgt, keys] : map)
        for (auto const& [key, list] : keys)
            for (LkelNode const& node : list) {
                Basic::SettingType const setting = node.lkel.Header().GetSettingType();
                look.hasEmbedded |= setting == Basic::EMBEDDING_SETTING || setting == Basic::EXPANDING_SETTING;
                look.hasGreedy |= (node.lkel.Header().GetFgtId() & greedyTargetBits) == greedyTargetBits;
            }
    builder.Finish(look.progPack);
}

} // namespace Lumadex
