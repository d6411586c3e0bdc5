#pragma once

#include "lightinglayer/lumadex/programming/lumadex_lkel.h"
#include "lightinglayer/lumadex/programming/lumadex_pack.h"

#include <cstdint>
#include <list>
#include <map>

namespace Lumadex {

class Look;

// Combines a look with further elements as an edit does: each merged
// element takes the place of what the look held for its key, section by
// section, and what the merge displaces is kept as a second look, from
// which the edit is undone. Lives for one merge, on one thread.
class LookMerger {
public:
    // One element held whole.
    struct LkelNode {
        explicit LkelNode(Lkel const& element) : lkel(element) {}
        Lkel lkel;
    };
    // For a key the first node is its element; an empty list is none.
    using LkelList = std::list<LkelNode>;
    using KeyMap = std::map<LkelSortKey, LkelList>;
    // Target (none as 0xFFFFFFFF) to its keys.
    using FgtMap = std::map<std::uint32_t, KeyMap>;

    // The first element of each key of the pack; with singleLayer, an
    // element on a layer above 1 is dropped and `droppedLayers` set.
    LookMerger(Pack<Lkel> const& pack, bool checkMutex, bool singleLayer, bool* droppedLayers);

    // One element into the merged look, what it displaces into the other;
    // `takeTiming` lets it bring its timing into an existing element.
    void MergeLkel(Lkel const& lkel, bool takeTiming);

    // The merged look into the pack, replacing what it held.
    void GetLook(Pack<Lkel>& pack) const;
    // The map's elements into the look, with its two flags.
    static void GetLook(Look& look, FgtMap const& map);

    FgtMap const& GetMerged() const { return m_merged; }
    FgtMap const& GetDisplaced() const { return m_displaced; }

    // Moves the functions that the element's parameter excludes on its
    // fixture or type from the merged keys to the displaced ones.
    static void CheckMutex(Lkel const& lkel, KeyMap& merged, KeyMap& displaced);
    // Moves every key of the function, its first element kept at the front
    // of the same key in `to`.
    static void RemoveFunc(std::uint32_t funcId, KeyMap& from, KeyMap& to);
    // The partner of a function that is the first of a pair, or none.
    static std::uint32_t PairedFunction(std::uint32_t funcId);

private:
    bool m_checkMutex;
    FgtMap m_merged;
    FgtMap m_displaced;
};

} // namespace Lumadex
