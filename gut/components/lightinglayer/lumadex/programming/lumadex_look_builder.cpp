/*
 * Gathers look elements from several sources into nodes, one per fixture, group or type id, each
 * holding its elements in ascending key order. Add and the merges go through AddKeyed, which
 * searches from two cursors left by the previous call, decides whether a newcomer replaces the
 * element of the same key, and applies parameter exclusions and effect releases.
 * MergeAdjustingTime also collects timing per kind, which FixupTiming spreads over the elements of
 * other cues, so FixupTiming belongs after that merge and before Build. Build writes the nodes out
 * in order, as one pack or split by source.
 */
#include "lightinglayer/lumadex/programming/lumadex_look_builder.h"

#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_state.h"
#include "system/qorlib/text.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

namespace Lumadex {

namespace {

using Basic = LkelBasicData;

// The kind slots that MergeAdjustingTime fills: the four single kinds.
constexpr unsigned int noSlot = LookBuilder::KindSlots;

// The result indexes m_kindTiming and m_kindTimingSet, so a caller must test for noSlot (4, one
// past the last slot) before using it.
unsigned int AdjustingSlot(unsigned int kind)
{
    switch (kind) {
    case Kind::Intensity:
        return 0;
    case Kind::Position:
        return 1;
    case Kind::Colour:
        return 2;
    case Kind::Beam:
        return 3;
    default:
        return noSlot;
    }
}

// The kind of the function, or none when the show has no such function.
bool FunctionKind(std::uint32_t funcId, unsigned int& kind)
{
    // On a false return `kind` is left as the caller set it.
    if (!Function::parray || funcId == Basic::NoFunction)
        return false;
    Comm::ConstObjectRef<Function> const function(Function::parray->GetObject(funcId, throw_off));
    if (!function)
        return false;
    kind = function->kind.data;
    return true;
}

// The slot whose timing FixupTiming gives an element: position, colour or
// beam, slot 0 for anything else. Looked up once per function of a call.
class FixupSlots {
public:
    unsigned int Of(std::uint32_t funcId)
    {
        // The table has NoFunction entries, so this test is also its bounds check.
        if (funcId >= Basic::NoFunction)
            return 0;
        std::uint8_t& slot = m_slots[funcId];
        // Slots run from 0 to 3, so 0xFF can mark a function not looked up yet. A function without
        // a slot is stored as 0 and is not looked up again either.
        if (slot == unknown) {
            unsigned int kind = 0;
            unsigned int const adjusting = FunctionKind(funcId, kind) ? AdjustingSlot(kind) : noSlot;
            slot = static_cast<std::uint8_t>(adjusting == noSlot ? 0 : adjusting);
        }
        return slot;
    }

private:
    static constexpr std::uint8_t unknown = 0xFF;
    std::vector<std::uint8_t> m_slots = std::vector<std::uint8_t>(Basic::NoFunction, unknown);
};

Comm::ConstObjectRef<Fixture> FixtureOf(std::uint32_t fgtId)
{
    // Groups, types and an id whose fixture field is all ones name no single fixture and give an
    // empty ref.
    if ((fgtId & FgtId::GroupOrTypeBit) || (fgtId & FgtId::FixtureField) == FgtId::FixtureField || !Fixture::parray)
        return {};
    return Comm::ConstObjectRef<Fixture>(Fixture::parray->GetObject(fgtId & FgtId::FixtureField, throw_off));
}

// The layer that a released element keeps: of a remove the low three bits
// of its first byte, else the layer its setting holds.
unsigned int ReleasedLayer(Lkel const& element)
{
    switch (element.Header().GetSettingType()) {
    case Basic::REMOVE_SETTING:
        return element.PSetting()[0] & 7u;
    case Basic::EMBEDDING_SETTING:
    case Basic::RELEASE_SETTING:
        return element.GetSetting(Lkel::Layered::LayerId);
    case Basic::EFFECT_SETTING:
        return element.GetSetting(Lkel::Effect::LayerId);
    case Basic::OFFSET_SETTING:
        return element.GetSetting(Lkel::Offset::LayerId);
    case Basic::MAP_SETTING:
        return element.GetSetting(Lkel::Map::LayerId);
    default:
        return 0;
    }
}

// The walk to the place of a key in a sorted list, from a cursor: forwards
// past smaller keys or backwards past greater ones. The result stands on
// the equal key, or on the first greater one (or the end). A key beyond
// either end is placed at once: a group's members come in order, each one
// past every element its fixture holds, and the walk would cross them all.
template <class List, class KeyOf, class Key>
typename List::iterator Seek(List& list, typename List::iterator at, Key const& key, KeyOf keyOf)
{
    if (list.empty() || keyOf(list.back()) < key)
        return list.end();
    if (!(keyOf(list.front()) < key))
        return list.begin();
    // With keys 10, 20, 30, 40 and the cursor on 30, key 25 walks back, stops because 20 is
    // smaller, and returns 30, the place to insert before. Key 35 from the cursor on 20 walks
    // forward to 40. A cursor at the end walks backwards, since there is nothing there to compare.
    if (at == list.end() || key < keyOf(*at)) {
        while (at != list.begin()) {
            auto const before = std::prev(at);
            if (keyOf(*before) < key)
                break;
            at = before;
        }
        return at;
    }
    while (at != list.end() && keyOf(*at) < key)
        ++at;
    return at;
}

void LogAdding(Lkel const& lkel)
{
    OS_LOG(LookBuilderAddLogContext(), Os::Log::Debug, "Adding lkel: " << LkelText{lkel});
}

} // namespace

// The class operator new takes a slot of exactly this size and ignores the size asked for, so a
// derived class with more fields could not be allocated through it.
qor::ProtectedMemoryBlock BuilderLkelNode::pool(sizeof(BuilderLkelNode), BuilderLkelNode::PerBlock, true);
qor::ProtectedMemoryBlock BuilderFgtNode::pool(sizeof(BuilderFgtNode), BuilderFgtNode::PerBlock, true);

BuilderLkelNode::BuilderLkelNode(Lkel const& lkel, LkelSortKey const& key, std::uint32_t index, std::uint32_t cueId)
    : m_key(key), m_sourceIndex(index), m_cueId(cueId)
{
    m_lkel.CtorCopy(lkel);
}

// m_key is not touched, so the new element must have the sort key already stored, or the list
// would no longer be in order. AddKeyed and _CheckReleaseFx both compare keys before calling.
void BuilderLkelNode::Take(Lkel const& lkel, std::uint32_t index, std::uint32_t cueId)
{
    m_lkel.CtorCopy(lkel);
    m_sourceIndex = index;
    m_cueId = cueId;
}

// The node stays where it is in its list, so the caller answers for the order of the nodes. The
// order inside the node holds, because its elements share one id and all change to the same new
// one.
void BuilderFgtNode::Retarget(std::uint32_t fgtId)
{
    m_fgtId = fgtId;
    for (BuilderLkelNode& node : m_lkels) {
        node.m_lkel.Header().SetFgtId(fgtId);
        node.m_key.fgtId = fgtId;
    }
}

// The context is a function-local static, built on first use. The child contexts call this
// function while they are built, so the parent exists before them.
Os::Log::Context const& LookBuilderLogContext()
{
    static Os::Log::Context const context("LookBuilder", *LumadexLogContext(), Os::Log::All);
    return context;
}

Os::Log::Context const& LookBuilderAddLogContext()
{
    static Os::Log::Context const context("Add", LookBuilderLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& LookBuilderGreedyLogContext()
{
    static Os::Log::Context const context("Greedy", LookBuilderLogContext(), Os::Log::AllButDebug);
    return context;
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, LkelText const& element)
{
    qor::text_base<wchar_t> wide;
    wide << element.lkel;
    return text << wide.c_str();
}

void LookBuilderLinkControl() {}

bool AsksToReleaseEffects(Lkel const& lkel)
{
    switch (lkel.Header().GetSettingType()) {
    case LkelBasicData::VALUE_SETTING:
        return lkel.GetSetting(Lkel::Value::ReleaseFx) != 0;
    case LkelBasicData::MAP_SETTING:
        return lkel.GetSetting(Lkel::Map::ReleaseFx) != 0;
    default:
        return false;
    }
}

// m_lkel is initialised from m_node, so the fields must stay declared in this order. Without nodes
// m_lkel is a default iterator, which SkipEmpty does not compare because it tests the node first.
LookBuilder::const_iterator::const_iterator(FgtList const& nodes)
    : m_nodes(&nodes), m_node(nodes.begin()),
      m_lkel(m_node == nodes.end() ? LkelList::const_iterator() : m_node->m_lkels.begin())
{
    SkipEmpty();
}

// Leaves the iterator on a real element or at the end of the nodes. With nodes of 2, 0 and 1
// elements, the step after the second element passes the empty node and lands in the third.
void LookBuilder::const_iterator::SkipEmpty()
{
    while (m_node != m_nodes->end() && m_lkel == m_node->m_lkels.end()) {
        ++m_node;
        if (m_node != m_nodes->end())
            m_lkel = m_node->m_lkels.begin();
    }
}

LookBuilder::const_iterator& LookBuilder::const_iterator::operator++()
{
    ++m_lkel;
    SkipEmpty();
    return *this;
}

LookBuilder::LookBuilder(bool skipMutex) : m_fgtCursor(m_fgtNodes.end()), m_skipMutex(skipMutex) {}

// The cursors would point at freed nodes after the clear, so they are reset with it. The collected
// kind timing and cue time stay until the next MergeAdjustingTime.
void LookBuilder::Clean()
{
    m_fgtNodes.clear();
    ResetCursors();
}

void LookBuilder::ResetCursors()
{
    m_fgtCursor = m_fgtNodes.begin();
    if (m_fgtCursor != m_fgtNodes.end())
        m_lkelCursor = m_fgtCursor->m_lkels.begin();
}

LookBuilder::FgtList::iterator LookBuilder::FindFgtNode(std::uint32_t fgtId)
{
    // Returning early leaves m_lkelCursor alone, so a run of elements for the same fixture
    // continues from where the last one was placed.
    if (m_fgtCursor != m_fgtNodes.end() && m_fgtCursor->m_fgtId == fgtId)
        return m_fgtCursor;
    auto at = Seek(m_fgtNodes, m_fgtCursor, fgtId, [](BuilderFgtNode const& node) { return node.m_fgtId; });
    if (at == m_fgtNodes.end() || at->m_fgtId != fgtId)
        at = m_fgtNodes.insert(at, new BuilderFgtNode(fgtId));
    // Another node: its own elements are searched from its start.
    m_fgtCursor = at;
    // m_lkelCursor must belong to the node under m_fgtCursor, so both move together. For a new
    // node this is the end of its empty list.
    m_lkelCursor = at->m_lkels.begin();
    return at;
}

void LookBuilder::Add(Lkel const& lkel, unsigned int index, unsigned int cueId, bool replace)
{
    AddKeyed(lkel, lkel.GetSortKey(), index, cueId, replace);
}

// On return m_lkelCursor stands on the element that holds the key, whether that is the new one or
// an earlier one that stayed. MergeAdjustingTime reads it from there.
void LookBuilder::AddKeyed(Lkel const& lkel, LkelSortKey const& key, std::uint32_t index, std::uint32_t cueId,
                           bool replace)
{
    LogAdding(lkel);
    BuilderFgtNode& node = *FindFgtNode(key.fgtId);
    LkelList& lkels = node.m_lkels;
    // A first element has none after it that it could release, so _CheckReleaseFx is not called
    // here.
    if (lkels.empty()) {
        m_lkelCursor = lkels.insert(lkels.end(), new BuilderLkelNode(lkel, key, index, cueId));
        if (!m_skipMutex && cueId != NoCue)
            _CheckMutex(node, m_lkelCursor->m_lkel);
        return;
    }
    auto at = Seek(lkels, m_lkelCursor, key, [](BuilderLkelNode const& n) { return n.m_key; });
    if (at != lkels.end() && at->m_key == key) {
        m_lkelCursor = at;
        // Either a greater index or a greater programming order is enough. Against a held element
        // of index 2 and order 5, index 3 with order 1 wins, and so does index 1 with order 9.
        // Index 2 with order 5 is a tie and loses unless `replace` is set.
        if (index > at->m_sourceIndex || lkel.GetProgOrder() > at->m_lkel.GetProgOrder() || replace) {
            at->Take(lkel, index, cueId);
            _CheckReleaseFx(at, node, at->m_lkel, index, cueId);
        }
        return;
    }
    m_lkelCursor = lkels.insert(at, new BuilderLkelNode(lkel, key, index, cueId));
    if (cueId == NoCue)
        return;
    // The stored copy is passed, not the argument, because _CheckMutex recognises the element to
    // keep by its address. That also keeps m_lkelCursor valid for the release check below.
    if (!m_skipMutex)
        _CheckMutex(node, m_lkelCursor->m_lkel);
    _CheckReleaseFx(m_lkelCursor, node, m_lkelCursor->m_lkel, index, cueId);
}

// `index` comes back as the next free one: starting at 3, two entries are merged as 3 and 4 and
// the caller gets 5. An entry without elements still uses up its index.
void LookBuilder::Merge(CueState const& state, unsigned int& index)
{
    for (CueStateEntry const& entry : state.entries) {
        MergeLeaveTime(entry.look, index, entry.cueId);
        ++index;
    }
}

void LookBuilder::MergeLeaveTime(Pack<Lkel> const& pack, unsigned int index, unsigned int cueId)
{
    for (auto it = pack.begin(); it != pack.end(); ++it)
        AddKeyed(*it, it.GetSortKey(), index, cueId, false);
}

void LookBuilder::MergeAdjustingTime(Pack<Lkel> const& pack, unsigned int index, unsigned int cueId)
{
    // Set first, so that FixupTiming never reads a value left from before.
    m_timingCueId = cueId;
    // The slots start afresh on each call, so FixupTiming works with the timing of the last pack
    // merged this way.
    for (unsigned int slot = 0; slot < KindSlots; ++slot) {
        m_kindTimingSet[slot] = false;
        m_kindTiming[slot] = Timing();
    }
    m_cueTime = 0;
    for (auto it = pack.begin(); it != pack.end(); ++it) {
        AddKeyed(*it, it.GetSortKey(), index, cueId, false);
        // This is the element that won the key, which can be one from an earlier source. Its
        // timing and its cue id are then the ones gathered.
        BuilderLkelNode const& kept = *m_lkelCursor;
        Lkel const& element = kept.m_lkel;
        if (element.Header().GetTimingType() == Basic::NO_TIMING)
            continue;
        unsigned int kind = 0;
        if (!FunctionKind(element.Header().GetFuncId(), kind))
            continue;
        unsigned int const slot = AdjustingSlot(kind);
        if (slot == noSlot)
            continue;
        Timing const timing = element.GetTiming();
        Timing& into = m_kindTiming[slot];
        m_kindTimingSet[slot] = true;
        m_timingCueId = kept.m_cueId;
        into.inTimeData.fade.data = std::max(into.inTimeData.fade.data, timing.inTimeData.fade.data);
        into.outTimeData.fade.data = std::max(into.outTimeData.fade.data, timing.outTimeData.fade.data);
        into.inTimeData.delay.data = std::min(into.inTimeData.delay.data, timing.inTimeData.delay.data);
        into.outTimeData.delay.data = std::min(into.outTimeData.delay.data, timing.outTimeData.delay.data);
        // The cue time is the latest end of an in-fade: delay 2 with fade 3 and delay 4 with fade
        // 0 give 5. Elements without timing or without a kind slot were skipped above and do not
        // count.
        m_cueTime = std::max(m_cueTime, timing.inTimeData.delay.data + timing.inTimeData.fade.data);
    }
}

void LookBuilder::FixupTiming()
{
    if (m_fgtNodes.empty())
        return;
    unsigned int const first = static_cast<unsigned int>(
        std::find(std::begin(m_kindTimingSet), std::end(m_kindTimingSet), true) - std::begin(m_kindTimingSet));
    // Slots that got no timing borrow that of the first slot that did. If only position (1) and
    // beam (3) are set, intensity and colour take position's; if none is set, all get a default
    // Timing.
    for (unsigned int slot = 0; slot < KindSlots; ++slot) {
        if (!m_kindTimingSet[slot])
            m_kindTiming[slot] = first == KindSlots ? Timing() : m_kindTiming[first];
        m_kindTimingSet[slot] = true;
    }
    FixupSlots kindSlots;
    for (BuilderFgtNode& node : m_fgtNodes)
        for (BuilderLkelNode& lkel : node.m_lkels)
            if (lkel.m_cueId != m_timingCueId)
                lkel.m_lkel.CtorCopyWithTiming(lkel.m_lkel,
                                               m_kindTiming[kindSlots.Of(lkel.m_lkel.Header().GetFuncId())]);
}

// Nodes and elements are appended in list order, so the pack comes out in ascending key order.
// `hasGreedy` may be null; an empty builder reports false.
void LookBuilder::Build(Pack<Lkel>& pack, bool* hasGreedy)
{
    PackBuilder<Lkel> builder;
    for (BuilderFgtNode const& node : m_fgtNodes)
        for (BuilderLkelNode const& lkel : node.m_lkels)
            builder.Append(lkel.m_lkel);
    builder.Finish(pack);
    if (hasGreedy) {
        constexpr std::uint32_t typeBits = FgtId::GroupOrTypeBit | FgtId::TypeBit;
        *hasGreedy = !m_fgtNodes.empty() && (m_fgtNodes.back().m_fgtId & typeBits) == typeBits;
    }
    ResetCursors();
}

void LookBuilder::Build(CueState& state)
{
    state.Clean();
    state.longestTime = m_cueTime;
    state.releaseFade = _GetReleaseFade();
    // One walk: each element goes to its source's pack. Sources count up
    // from 0, so they are found by index; the rare large index is kept in
    // a map after them, which keeps them all in ascending order.
    struct Source {
        std::uint32_t cueId;
        PackBuilder<Lkel> builder;
        explicit Source(std::uint32_t cue) : cueId(cue) {}
    };
    constexpr std::uint32_t denseSources = 0x10000;
    std::vector<std::unique_ptr<Source>> dense;
    std::map<std::uint32_t, std::unique_ptr<Source>> sparse;
    for (BuilderFgtNode const& node : m_fgtNodes)
        for (BuilderLkelNode const& lkel : node.m_lkels) {
            std::uint32_t const index = lkel.m_sourceIndex;
            std::unique_ptr<Source>* source = nullptr;
            if (index < denseSources) {
                // Growing at least twofold keeps repeated resizes rare: index 5 on an empty vector
                // gives 6 slots, and index 6 then gives 12. `source` is taken only after the
                // resize, which may move the slots.
                if (index >= dense.size())
                    dense.resize(std::max<std::size_t>(index + 1, 2 * dense.size()));
                source = &dense[index];
            } else {
                source = &sparse[index];
            }
            // The entry gets the cue id of the first element met for this index, so elements
            // sharing a source index are expected to share their cue id as well.
            if (!*source)
                *source = std::make_unique<Source>(lkel.m_cueId);
            (*source)->builder.Append(lkel.m_lkel);
        }
    auto const add = [&state](std::uint32_t index, Source& source) {
        auto* entry = new CueStateEntry(source.cueId, index);
        source.builder.Finish(entry->look);
        state.entries.push_back(entry);
    };
    // Unused slots are passed over, so a source whose elements were all replaced leaves no entry,
    // and the others keep their original index.
    for (std::size_t index = 0; index < dense.size(); ++index)
        if (dense[index])
            add(static_cast<std::uint32_t>(index), *dense[index]);
    for (auto& [index, source] : sparse)
        add(index, *source);
}

// All four slots count, including those that no element set. FixupTiming fills these with a
// borrowed timing, so the result can differ before and after it.
unsigned int LookBuilder::_GetReleaseFade() const
{
    unsigned int fade = m_kindTiming[0].inTimeData.fade.data;
    for (Timing const& timing : m_kindTiming)
        fade = std::min(fade, timing.inTimeData.fade.data);
    return fade;
}

void _CheckMutex(BuilderFgtNode& node, Lkel const& lkel)
{
    // The fixture is kept in the node, so later checks on it skip the lookup. Groups and types
    // stay without one and leave below, so nothing is excluded on them.
    if (!node.m_fixture)
        node.m_fixture = FixtureOf(node.m_fgtId);
    if (!node.m_fixture || !Parameter::parray)
        return;
    Fixture const& fixture = *node.m_fixture;
    unsigned int const paramId = fixture.FuncId2ParamId(lkel.Header().GetFuncId());
    if (paramId == Fixture::NoParameter)
        return;
    Comm::ConstObjectRef<Parameter> const parameter(Parameter::parray->GetObject(paramId, throw_off));
    if (!parameter || parameter->mutexParams.none())
        return;
    qor::bitvec const& excluded = parameter->mutexParams;
    // Bit i of the mask stands for the fixture's shared parameter i, so the loop stops at the
    // shorter of the two.
    for (unsigned int i = 0; i < excluded.size() && i < fixture.sharedParamIds.size(); ++i) {
        if (!excluded.test(i))
            continue;
        std::uint32_t const funcId = fixture.sharedParamIds[i].funcId.id;
        OS_LOG(LookBuilderAddLogContext(), Os::Log::Debug, "Checking mutex on func ID " << funcId);
        // The whole node is walked, as a function can have several elements with different keys.
        // Each match goes, whatever its source or layer, and erase supplies the next position.
        for (auto it = node.m_lkels.begin(); it != node.m_lkels.end();) {
            // The element being added stays, whatever its parameter excludes.
            if (it->m_lkel.Header().GetFuncId() != funcId || &it->m_lkel == &lkel) {
                ++it;
                continue;
            }
            OS_LOG(LookBuilderAddLogContext(), Os::Log::Debug, "Found match, deleting lkel");
            it = node.m_lkels.erase(it);
        }
    }
}

// Relies on the key order placing the elements of one function next to each other: the walk starts
// behind `it` and stops at the first other function. Elements with smaller keys are not touched.
// The release takes timing, fanning and palette ids from the asking element, and the layer is set
// anew for each element it overwrites.
void _CheckReleaseFx(LookBuilder::LkelList::iterator it, BuilderFgtNode& node, Lkel const& lkel, unsigned int index,
                     unsigned int cueId)
{
    if (!AsksToReleaseEffects(lkel))
        return;
    Basic const& from = lkel.Header();
    std::uint32_t const funcId = from.GetFuncId();
    Lkel release;
    release.Header().Set(from.GetTimingType(), Basic::RELEASE, from.GetFanningType(), node.m_fgtId, funcId,
                         from.GetTimingPaletteId(), from.GetSettingPaletteId(), from.GetFanningPaletteId());
    release.CopyTiming(lkel);
    release.SetSetting(Lkel::Layered::ProgOrder, lkel.GetProgOrder());
    release.CopyFanning(lkel);
    for (++it; it != node.m_lkels.end() && it->m_lkel.Header().GetFuncId() == funcId; ++it) {
        release.SetSetting(Lkel::Layered::LayerId, ReleasedLayer(it->m_lkel));
        // Function 0 is keyed by programming order: the released element
        // keeps its own, so that it keeps its place and its key.
        if (funcId == 0)
            release.SetSetting(Lkel::Layered::ProgOrder, it->m_lkel.GetProgOrder());
        // A layer or order wider than the release holds would move the
        // element to another key: such an element is left as it is.
        if (release.GetSortKey() == it->m_key)
            it->Take(release, index, cueId);
    }
}

} // namespace Lumadex
