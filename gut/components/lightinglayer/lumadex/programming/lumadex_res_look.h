#pragma once

#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel.h"
#include "lightinglayer/lumadex/programming/lumadex_pack.h"
#include "system/os/oslog.h"

#include <QFlags>

namespace Lumadex {

class LookBuilder;

// A look as playback plays it: palette references replaced by the palettes'
// elements, group elements by one element per fixture of the group, timing
// and fanning palettes by their sections and, under masking, the masked
// functions' programming by releases of it. It reads the resolved palette
// and group caches, whose lock the entry points hold while they run; the
// steps are called with it held.
class ResLook {
public:
    enum Flag : unsigned int {
        // Group elements stay on their group; their groups are not resolved.
        SKIP_GROUPS = 1,
        // Type and target-less elements are resolved like fixture elements
        // instead of being dropped.
        SKIP_TYPES = 2,
        // An expanding reference or release is kept beside its expansion.
        KEEP_EXPANDING_REFS = 4,
    };
    Q_DECLARE_FLAGS(Flags, Flag)

    // References followed from one element; beyond, the element is
    // dropped, so that a palette leading back to itself ends.
    static constexpr unsigned int MaxDepth = 16;

    // Makes the caches hold the groups and palettes the pack refers to, then
    // resolves every element into `pack`. True when every cache request
    // succeeded, whatever elements were dropped. `hasEmbedded` is not read.
    bool ResolveAll(Pack<Lkel> const& look, bool hasEmbedded, Flags flags, MaskingMode mode, FuncIdSet const& funcs);
    // The same with the caches' entries as they stand.
    void ResolvePack(Pack<Lkel> const& look, Flags flags, MaskingMode mode, FuncIdSet const& funcs);

    // The steps: each passes what it makes of the element on to ResolveLkel
    // one level deeper, and answers whether all of it reached the builder.
    bool ResolveLkel(Lkel const& lkel, LookBuilder& builder, Flags flags, MaskingMode mode, FuncIdSet const& funcs,
                     unsigned int depth = 0) const;
    bool ResolveEmbeddingRef(Lkel const& lkel, LookBuilder& builder, Flags flags, MaskingMode mode,
                             FuncIdSet const& funcs, unsigned int depth = 0) const;
    bool ResolveExpandingRef(Lkel const& lkel, LookBuilder& builder, Flags flags, MaskingMode mode,
                             FuncIdSet const& funcs, unsigned int depth = 0) const;
    bool ResolveExpandingRelease(Lkel const& lkel, LookBuilder& builder, Flags flags, MaskingMode mode,
                                 FuncIdSet const& funcs, unsigned int depth = 0) const;
    bool ResolveGroups(Lkel const& lkel, LookBuilder& builder, Flags flags, MaskingMode mode, FuncIdSet const& funcs,
                       unsigned int depth = 0) const;
    bool ResolveTypes(Lkel const& lkel, LookBuilder& builder, Flags flags, MaskingMode mode, FuncIdSet const& funcs,
                      unsigned int depth = 0) const;
    bool ResolveTiming(Lkel const& lkel, LookBuilder& builder, Flags flags, MaskingMode mode, FuncIdSet const& funcs,
                       unsigned int depth = 0) const;
    bool ResolveFanning(Lkel const& lkel, LookBuilder& builder, Flags flags, MaskingMode mode, FuncIdSet const& funcs,
                        unsigned int depth = 0) const;
    bool ResolveMasking(Lkel const& lkel, LookBuilder& builder, Flags flags, MaskingMode mode, FuncIdSet const& funcs,
                        unsigned int depth = 0) const;

    // Additive: the element's function (0xFFFFFFFF for none) is not in the
    // set; Subtractive: it is; any other mode: never.
    bool IsMasked(Lkel const& lkel, MaskingMode mode, FuncIdSet const& funcs) const;

    // The resolved elements.
    Pack<Lkel> pack;
};

// "ResLook" below "Lumadex", all but Debug.
Os::Log::Context const& ResLookLogContext();

} // namespace Lumadex

Q_DECLARE_OPERATORS_FOR_FLAGS(Lumadex::ResLook::Flags)
