#pragma once

#include "lightinglayer/lumadex/basics/lumadex_timing.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel.h"
#include "lightinglayer/lumadex/programming/lumadex_pack.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/os/oslog.h"
#include "system/qorlib/dlist.h"
#include "system/qorlib/memory_block.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Lumadex {

class CueState;

// One element a look builder holds, with the source it came from. The
// element has room for the longest form, so that a replaced or released
// element is overwritten in place; its key is kept beside it, so that a
// search compares words rather than decoding the element.
class BuilderLkelNode : public qor::dlist_node<BuilderLkelNode> {
public:
    static constexpr unsigned int PerBlock = 256;
    static qor::ProtectedMemoryBlock pool;

    BuilderLkelNode(Lkel const& lkel, LkelSortKey const& key, std::uint32_t index, std::uint32_t cueId);

    static void* operator new(std::size_t) { return pool.New(); }
    static void operator delete(void* p) { pool.Delete(p); }

    // Overwrites the element and its source; the key is the element's.
    void Take(Lkel const& lkel, std::uint32_t index, std::uint32_t cueId);

    Lkel m_lkel;
    LkelSortKey m_key;
    std::uint32_t m_sourceIndex;
    std::uint32_t m_cueId;
};

// The elements of one fixture, group or type, in ascending key order, each
// key once.
class BuilderFgtNode : public qor::dlist_node<BuilderFgtNode> {
public:
    static constexpr unsigned int PerBlock = 128;
    static qor::ProtectedMemoryBlock pool;

    explicit BuilderFgtNode(std::uint32_t fgtId) : m_fgtId(fgtId) {}
    // Gives every element node back to its pool first.
    virtual ~BuilderFgtNode() = default;

    static void* operator new(std::size_t) { return pool.New(); }
    static void operator delete(void* p) { pool.Delete(p); }

    // A new id for the node and every element, keys following.
    void Retarget(std::uint32_t fgtId);

    std::uint32_t m_fgtId;
    qor::owner_dlist<BuilderLkelNode> m_lkels;
    // Looked up on the first exclusion check; empty for groups, types and
    // unknown fixtures.
    Comm::ConstObjectRef<Fixture> m_fixture;
};

// What ConvertToGreedyTypes is asked to do.
struct GreedyBehaviour {
    enum : std::int32_t {
        Automatic = 0,
        Global = 1,
        PerType = 2,
        PerFixture = 3,
    };

    std::int32_t behaviour = Automatic;
    // The types the caller knows, ascending; ending in the all-types number
    // rules out a global collapse.
    std::vector<std::uint32_t> existingTypes;
};

// Gathers elements of several sources into one set holding each key once,
// a later source replacing an earlier one, and writes it out as a look or
// as a cue's tracked state. Used on one thread, for one build.
class LookBuilder {
public:
    using FgtList = qor::owner_dlist<BuilderFgtNode>;
    using LkelList = qor::owner_dlist<BuilderLkelNode>;
    // The cue id of an element that belongs to no cue.
    static constexpr std::uint32_t NoCue = 0xFFFFFFFF;
    static constexpr unsigned int KindSlots = 4;

    // The elements in node and key order.
    class const_iterator {
    public:
        explicit const_iterator(FgtList const& nodes);
        const_iterator& operator++();
        bool is_end() const { return m_node == m_nodes->end(); }
        Lkel const& operator*() const { return m_lkel->m_lkel; }
        Lkel const* operator->() const { return &m_lkel->m_lkel; }
        std::uint32_t GetCueId() const { return m_lkel->m_cueId; }
        std::uint32_t GetSourceIndex() const { return m_lkel->m_sourceIndex; }

    private:
        void SkipEmpty();

        FgtList const* m_nodes;
        FgtList::const_iterator m_node;
        LkelList::const_iterator m_lkel;
    };

    // With skipMutex, adding never removes excluded functions.
    explicit LookBuilder(bool skipMutex);
    ~LookBuilder() = default;
    LookBuilder(LookBuilder const&) = delete;
    LookBuilder& operator=(LookBuilder const&) = delete;

    // Empty, every node back in its pool.
    void Clean();

    // Merges one element: an element of the same key stays unless the new
    // one has a greater source index or programming order, or `replace`.
    void Add(Lkel const& lkel, unsigned int index, unsigned int cueId, bool replace);
    // Each entry of the state under its own index, counted on from `index`.
    void Merge(CueState const& state, unsigned int& index);
    void MergeLeaveTime(Pack<Lkel> const& pack, unsigned int index, unsigned int cueId);
    // Also gathers the pack's timing per kind, for FixupTiming.
    void MergeAdjustingTime(Pack<Lkel> const& pack, unsigned int index, unsigned int cueId);
    // Gives every element not of the timing cue the timing of its kind.
    void FixupTiming();

    // Every element into the pack, which loses what it held; `hasGreedy`
    // tells whether the last node is a type's.
    void Build(Pack<Lkel>& pack, bool* hasGreedy);
    // The state as one entry per source, in ascending source order.
    void Build(CueState& state);

    // The least in-fade of the kind slots.
    unsigned int _GetReleaseFade() const;

    // Per-fixture contents to per-type or global ones, in place; false
    // when there was nothing to convert or a global collapse met a conflict.
    bool ConvertToGreedyTypes(GreedyBehaviour& behaviour);

    const_iterator begin() const { return const_iterator(m_fgtNodes); }
    FgtList const& GetNodes() const { return m_fgtNodes; }
    unsigned int GetCueTime() const { return m_cueTime; }
    Timing const& GetKindTiming(unsigned int slot) const { return m_kindTiming[slot]; }

private:
    // The node of the id, made where the order puts it when there is none.
    FgtList::iterator FindFgtNode(std::uint32_t fgtId);
    void AddKeyed(Lkel const& lkel, LkelSortKey const& key, std::uint32_t index, std::uint32_t cueId, bool replace);
    void ResetCursors();
    bool CollapseGlobal(std::vector<std::uint16_t> const& nodeTypes, std::vector<std::uint16_t> const& typeLookup,
                        std::size_t lookupCount, std::vector<bool> const& nonCollapsible);
    void CollapsePerType(std::vector<std::uint16_t> const& nodeTypes, std::vector<std::uint16_t>& typeLookup,
                         std::vector<bool> const& nonCollapsible, std::size_t existingTypes);

    bool m_kindTimingSet[KindSlots] = {};
    Timing m_kindTiming[KindSlots];
    std::uint32_t m_timingCueId = NoCue;
    std::uint32_t m_cueTime = 0;
    FgtList m_fgtNodes;
    FgtList::iterator m_fgtCursor;
    // Valid only while m_fgtCursor stands on a node.
    LkelList::iterator m_lkelCursor;
    bool m_skipMutex;
};

// Removes from the node every element of a function that the element's
// function excludes on the node's fixture; the element itself, when it is
// one of the node's, stays.
void _CheckMutex(BuilderFgtNode& node, Lkel const& lkel);
// A value or map that asks to release effects turns the elements of its
// function that follow `it` into release elements of their own layers.
void _CheckReleaseFx(LookBuilder::LkelList::iterator it, BuilderFgtNode& node, Lkel const& lkel, unsigned int index,
                     unsigned int cueId);

// A value or map element whose release-effects flag is set.
bool AsksToReleaseEffects(Lkel const& lkel);

// "LookBuilder" below "Lumadex", every severity; "Add" and "Greedy" below it,
// all but Debug.
Os::Log::Context const& LookBuilderLogContext();
Os::Log::Context const& LookBuilderAddLogContext();
Os::Log::Context const& LookBuilderGreedyLogContext();

// The element's text form in a narrow text, for log lines.
struct LkelText {
    Lkel const& lkel;
};
qor::text_base<char>& operator<<(qor::text_base<char>& text, LkelText const& element);

// Keeps the unit linked.
void LookBuilderLinkControl();

} // namespace Lumadex
