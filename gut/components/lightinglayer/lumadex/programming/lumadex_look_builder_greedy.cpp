/*
 * Collapses per-fixture programming in a look builder into programming for whole fixture types, or
 * for all types at once, where the values agree. ConvertToGreedyTypes first walks m_fgtNodes
 * without changing it, noting the type of each node and which types hold differing values. It then
 * hands these tables to CollapseGlobal or CollapsePerType, which rewrite the list. Some tables are
 * indexed by type id, but nodeTypes is indexed by position in the list, so no node may be added,
 * removed or moved between the two passes.
 */
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_look_builder.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace Lumadex {

namespace {

using Basic = LkelBasicData;
using LkelList = LookBuilder::LkelList;

// Type ids are stored only when below typeCount, and there is at most one lookup per type, so
// 0xFFFF can't be mistaken for a stored type or a lookup index.
constexpr std::uint16_t noEntry = 0xFFFF;
constexpr unsigned int typeCount = 1024;
constexpr std::uint32_t allTypesNumber = 1022;

Os::Log::Context const& Greedy()
{
    return LookBuilderGreedyLogContext();
}

// For one type: the first element of each function on the first fixture of
// the type met, and the end of that fixture's elements.
struct FunctionLookup {
    // One slot for each function id up to and including NoFunction. A slot that still holds a
    // default-constructed iterator means that the type's first fixture has no element for that
    // function.
    std::vector<LkelList::iterator> functionSlots = std::vector<LkelList::iterator>(Basic::NoFunction + 1);
    LkelList::iterator end;
};

std::uint32_t FuncOf(BuilderLkelNode const& node)
{
    return node.m_lkel.Header().GetFuncId();
}

} // namespace

// Returns false if the builder has no nodes, per-fixture behaviour is asked for, no node resolves
// to a type, or a global collapse meets conflicting values. In these cases the node list is left
// as it was.
bool LookBuilder::ConvertToGreedyTypes(GreedyBehaviour& behaviour)
{
    if (m_fgtNodes.empty()) {
        OS_LOG(Greedy(), Os::Log::Debug, "No FGT IDs in builder");
        return false;
    }
    if (behaviour.behaviour == GreedyBehaviour::PerFixture) {
        OS_LOG(Greedy(), Os::Log::Debug, "Per-fixture behavior requested");
        return false;
    }

    OS_LOG(Greedy(), Os::Log::Debug, "Building fixture lookups");
    // Runs parallel to m_fgtNodes. An entry stays noEntry when the node is not a fixture, its
    // fixture isn't found or its type id is out of range.
    std::vector<std::uint16_t> nodeTypes(m_fgtNodes.size(), noEntry);
    std::vector<std::uint16_t> typeLookup(typeCount, noEntry);
    std::vector<FunctionLookup> lookups;
    std::vector<bool> nonCollapsible(typeCount, false);
    std::size_t p = 0;
    for (auto node = m_fgtNodes.begin(); node != m_fgtNodes.end(); ++node, ++p) {
        std::uint32_t const id = node->m_fgtId;
        if (id & FgtId::GroupOrTypeBit) {
            OS_LOG(Greedy(), Os::Log::Information, "Skipping non-fixture FGT ID " << id);
            continue;
        }
        Comm::ConstObjectRef<Fixture> const fixture(Fixture::parray ? Fixture::parray->GetObject(id, throw_off)
                                                                    : Comm::ObjectRef<Comm::Object>());
        if (!fixture) {
            OS_LOG(Greedy(), Os::Log::Error, "Fixture object not found for ID " << id);
            continue;
        }
        std::uint32_t const t = fixture->typeId.id;
        if (t >= typeCount) {
            OS_LOG(Greedy(), Os::Log::Error, "No lookup for type id " << t << "(fix id " << id << ")");
            continue;
        }
        // Stored before the test for differing values, so that the per-type collapse can tell a
        // node of a differing type, which it keeps, from a node without a type, which it erases.
        nodeTypes[p] = static_cast<std::uint16_t>(t);
        if (nonCollapsible[t]) {
            OS_LOG(Greedy(), Os::Log::Debug, "Type " << t << " has different values");
            continue;
        }
        if (typeLookup[t] == noEntry) {
            std::size_t const i = lookups.size();
            OS_LOG(Greedy(), Os::Log::Debug, "Creating new entry for type id " << t << ", lookup index " << i);
            if (lookups.size() == lookups.capacity())
                lookups.reserve(lookups.size() + 16);
            // A later emplace_back may move this entry, so the reference is good only within this
            // pass of the loop. The iterators stored in it point into the node's own list and are
            // not affected by such a move.
            FunctionLookup& lookup = lookups.emplace_back();
            if (node->m_lkels.empty()) {
                OS_LOG(Greedy(), Os::Log::Information, "No lkels?");
            } else {
                OS_LOG(Greedy(), Os::Log::Debug, "Setting 1st funcId lookup");
                for (auto lkel = node->m_lkels.begin(); lkel != node->m_lkels.end(); ++lkel) {
                    LkelList::iterator& slot = lookup.functionSlots[FuncOf(*lkel)];
                    // Only the first element of a function fills its slot. For functions 9, 9, 10
                    // the slots point at the first and third elements, and the second is reached
                    // by stepping on from slot 9.
                    if (slot != LkelList::iterator())
                        continue;
                    OS_LOG(Greedy(), Os::Log::Debug, "Setting node for funcId " << FuncOf(*lkel));
                    slot = lkel;
                }
            }
            OS_LOG(Greedy(), Os::Log::Debug, "Setting last lookups");
            lookup.end = node->m_lkels.end();
            OS_LOG(Greedy(), Os::Log::Debug, "Saving index " << i << " for typeId " << t);
            typeLookup[t] = static_cast<std::uint16_t>(i);
            continue;
        }
        FunctionLookup const& lookup = lookups[typeLookup[t]];
        OS_LOG(Greedy(), Os::Log::Debug,
               "Checking existing entry for type id " << t << ", lookup index " << typeLookup[t]);
        LkelList::iterator r;
        // No function id that fits the slots has this value, so the first element always triggers
        // a slot lookup.
        std::uint32_t previous = 0xFFFFFFFF;
        // Compares the node with the first fixture of its type, in step. A new function id jumps r
        // to that function's slot, and further elements of the same function are compared with the
        // ones that follow it. One missing function or one differing value settles the matter for
        // the whole type.
        for (BuilderLkelNode const& e : node->m_lkels) {
            std::uint32_t const funcId = FuncOf(e);
            if (funcId != previous) {
                OS_LOG(Greedy(), Os::Log::Debug, "Next funcId " << funcId);
                previous = funcId;
                r = lookup.functionSlots[funcId];
                if (r == LkelList::iterator()) {
                    OS_LOG(Greedy(), Os::Log::Debug, "New function for this type, cannot collapse");
                    nonCollapsible[t] = true;
                    break;
                }
            }
            // The first fixture's elements are used up, so r must not be dereferenced. The element
            // is passed over and does not make the type non-collapsible.
            if (r == lookup.end) {
                OS_LOG(Greedy(), Os::Log::Information, "New lkel for existing function of existing type?");
                continue;
            }
            OS_LOG(Greedy(), Os::Log::Debug, "Found existing function data, checking value");
            if (!e.m_lkel.IsSameData(r->m_lkel)) {
                OS_LOG(Greedy(), Os::Log::Debug, "Different values for this function, cannot collapse");
                nonCollapsible[t] = true;
                break;
            }
            OS_LOG(Greedy(), Os::Log::Debug, "Found match");
            ++r;
        }
    }

    if (lookups.empty()) {
        OS_LOG(Greedy(), Os::Log::Debug, "Lookup is empty, noting to convert");
        return false;
    }
    bool const anyNonCollapsible =
        std::find(nonCollapsible.begin(), nonCollapsible.end(), true) != nonCollapsible.end();
    // Only the last entry is looked at, so the all-types number is noticed only at the end of
    // existingTypes. The test for empty has to come first because back() needs an element.
    bool const allTypesExist = !behaviour.existingTypes.empty() && behaviour.existingTypes.back() == allTypesNumber;
    // Automatic goes global only when the builder has a single node; with two or more it collapses
    // per type. One type with differing values rules out global for the whole builder, and a
    // Global request then leaves the nodes unconverted.
    bool const global = !allTypesExist && !anyNonCollapsible &&
                        (behaviour.behaviour == GreedyBehaviour::Global ||
                         (behaviour.behaviour == GreedyBehaviour::Automatic && nodeTypes.size() == 1));
    bool done = true;
    if (global)
        done = CollapseGlobal(nodeTypes, typeLookup, lookups.size(), nonCollapsible);
    else if (behaviour.behaviour == GreedyBehaviour::Automatic || behaviour.behaviour == GreedyBehaviour::PerType)
        CollapsePerType(nodeTypes, typeLookup, nonCollapsible, behaviour.existingTypes.size());
    ResetCursors();
    return done;
}

// Builds the all-types node aside and puts it in place only once every
// node merged without conflict, so that a failed collapse leaves the
// builder as it was.
bool LookBuilder::CollapseGlobal(std::vector<std::uint16_t> const& nodeTypes,
                                 std::vector<std::uint16_t> const& typeLookup, std::size_t lookupCount,
                                 std::vector<bool> const& nonCollapsible)
{
    OS_LOG(Greedy(), Os::Log::Information, "Attempting collapse to Global");
    constexpr std::uint32_t allTypes = Basic::GlobalTarget;
    std::unique_ptr<BuilderFgtNode> g;
    FgtList::iterator gAt = m_fgtNodes.end();
    std::size_t p = 0;
    for (auto node = m_fgtNodes.begin(); node != m_fgtNodes.end(); ++node, ++p) {
        std::uint32_t const t = nodeTypes[p];
        if (t >= typeCount) {
            OS_LOG(Greedy(), Os::Log::Error, "No lookup for type ID " << t << " (fgt index " << p << ")");
            continue;
        }
        if (nonCollapsible[t]) {
            OS_LOG(Greedy(), Os::Log::Debug, "Type " << t << " has different values");
            continue;
        }
        if (typeLookup[t] >= lookupCount) {
            OS_LOG(Greedy(), Os::Log::Error, "Invalid type lookup index " << typeLookup[t] << " for type id " << t);
            continue;
        }
        // The first usable node seeds the all-types node. Its elements are copied with their old
        // keys and retargeted together, while elements from later nodes get their key and header
        // set one by one. gAt remembers where the seed stood.
        if (!g) {
            OS_LOG(Greedy(), Os::Log::Debug, "Converting fgtId " << node->m_fgtId << " to All Types");
            g = std::make_unique<BuilderFgtNode>(allTypes);
            gAt = node;
            for (BuilderLkelNode const& e : node->m_lkels) {
                OS_LOG(Greedy(), Os::Log::Debug, "Converting lkel with funcId " << FuncOf(e));
                auto* copy = new BuilderLkelNode(e.m_lkel, e.m_key, e.m_sourceIndex, e.m_cueId);
                g->m_lkels.push_back(copy);
            }
            g->Retarget(allTypes);
            continue;
        }
        LkelList& into = g->m_lkels;
        // This cursor only moves forward, which relies on both lists being in function order. With
        // 9 and 15 collected, a node holding 9, 12, 15 matches 9, stops at 15 for 12 and inserts
        // 12 before it, then matches 15.
        auto at = into.begin();
        for (BuilderLkelNode const& e : node->m_lkels) {
            std::uint32_t const funcId = e.m_key.funcId;
            while (at != into.end() && at->m_key.funcId < funcId)
                ++at;
            if (at != into.end() && at->m_key.funcId == funcId) {
                if (e.m_lkel.IsSameData(at->m_lkel)) {
                    OS_LOG(Greedy(), Os::Log::Debug, "Skipping lkel for populated func id " << FuncOf(e));
                    continue;
                }
                OS_LOG(Greedy(), Os::Log::Information,
                       "Conflicting values for func id " << FuncOf(e) << ", cannot collapse to global");
                return false;
            }
            LkelSortKey key = e.m_key;
            key.fgtId = allTypes;
            // The cursor above compares function ids only. The insert position is searched with
            // the full key, so the collected list stays in key order.
            auto place = into.begin();
            while (place != into.end() && place->m_key < key)
                ++place;
            if (place != into.end() && place->m_key == key) {
                OS_LOG(Greedy(), Os::Log::Information, "Found conflicting lkel");
                continue;
            }
            OS_LOG(Greedy(), Os::Log::Debug,
                   "Adding lkel for funcId " << FuncOf(e) << " from fgtId " << node->m_fgtId << " to All Types");
            auto* copy = new BuilderLkelNode(e.m_lkel, key, e.m_sourceIndex, e.m_cueId);
            copy->m_lkel.Header().SetFgtId(allTypes);
            into.insert(place, copy);
        }
    }
    OS_LOG(Greedy(), Os::Log::Debug, "Erasing all nodes except all types");
    if (!g)
        return true;
    // The list takes over the new node. It goes in ahead of the seed node, so erasing from its
    // successor removes the seed and everything behind it.
    auto const placed = m_fgtNodes.insert(gAt, g.release());
    m_fgtNodes.erase(std::next(placed), m_fgtNodes.end());
    return true;
}

// The first node met of a collapsible type becomes the type's node and later nodes of that type
// are erased. If fixtures 5 and 7 are both of type 3 and agree, node 5 is retargeted to type 3 and
// node 7 goes. Nodes of a differing type stay per fixture.
void LookBuilder::CollapsePerType(std::vector<std::uint16_t> const& nodeTypes, std::vector<std::uint16_t>& typeLookup,
                                  std::vector<bool> const& nonCollapsible, std::size_t existingTypes)
{
    OS_LOG(Greedy(), Os::Log::Information,
           "Attempting collapse to Per-Type" << static_cast<unsigned long>(existingTypes) << " existing types");
    std::size_t p = 0;
    // The index counts positions in the list as it was at the first pass, so it advances even when
    // a node is erased; otherwise later nodes would be read with the wrong type.
    for (auto node = m_fgtNodes.begin(); node != m_fgtNodes.end(); ++p) {
        OS_LOG(Greedy(), Os::Log::Debug, "Checking FOG " << node->m_fgtId << " (" << p << ")");
        if (p >= nodeTypes.size()) {
            OS_LOG(Greedy(), Os::Log::Error, "FOG index exceeds type lookup size");
            break;
        }
        std::uint32_t const t = nodeTypes[p];
        if (t < typeCount && nonCollapsible[t]) {
            OS_LOG(Greedy(), Os::Log::Debug, "Type " << t << " has different values");
            ++node;
            continue;
        }
        if (t >= typeCount) {
            OS_LOG(Greedy(), Os::Log::Warning, "Invalid type id " << t << ", erasing");
            node = m_fgtNodes.erase(node);
            continue;
        }
        // The table doubles as a record of finished types: converting a type resets its entry to
        // noEntry, which marks its remaining nodes as duplicates.
        if (typeLookup[t] == noEntry) {
            OS_LOG(Greedy(), Os::Log::Debug, "Type " << t << " has already been converted to greedy, erasing");
            node = m_fgtNodes.erase(node);
            continue;
        }
        OS_LOG(Greedy(), Os::Log::Debug, "Converting type " << t << " to greedy");
        node->Retarget(Basic::TypeTarget | t);
        // The node now stands for a type, so it gives up its reference to the single fixture.
        node->m_fixture = Comm::ConstObjectRef<Fixture>();
        typeLookup[t] = noEntry;
        ++node;
    }
    // Converted nodes now carry type ids: the list is put in order again.
    std::vector<BuilderFgtNode*> nodes;
    nodes.reserve(m_fgtNodes.size());
    // Nodes are unlinked rather than erased, so they survive outside the list while their pointers
    // are sorted, and are linked again below.
    while (!m_fgtNodes.empty())
        nodes.push_back(m_fgtNodes.unlink(&m_fgtNodes.front()));
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](BuilderFgtNode const* a, BuilderFgtNode const* b) { return a->m_fgtId < b->m_fgtId; });
    for (BuilderFgtNode* node : nodes)
        m_fgtNodes.push_back(node);
}

} // namespace Lumadex
