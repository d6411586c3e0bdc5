#pragma once

#include "lightinglayer/lumadex/library/lumadex_file_entry_copies.h"
#include "lightinglayer/lumadex/library/lumadex_func_ref.h"
#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/comm/object/comm_object.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <cstdint>
#include <set>

namespace Comm {
class Database;
}

namespace Task {
class Progress;
}

namespace Lumadex {

// The functions and features one preview shows.
using FuncPreviewKey = FuncRefVector;
// Keys in the order of their references, lexicographically.
using FuncPreviewKeySet = std::set<FuncPreviewKey>;

// One function preview of a package: its key and the root file entry of its
// media.
class PackageFuncPreview {
public:
    static constexpr xtti::type_code TypeCode = 1378;

    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return TypeCode; }

    // "Media" for a first function named "Media Folder", else that
    // function's name; the references as "function:feature" joined by ","
    // when the function array lacks it; empty for an empty key.
    qor::gstring toString() const;

    FuncPreviewKey key;
    FileEntryId rootId;
};

enum PackageRole : std::int32_t {
    PackageRole_Preview = 0,
    // The package of the pixel-map layer type.
    PackageRole_PixelMapping = 1,
    PackageRole_MAX = 2,
};

// A package of preview media shared by fixture types and fixtures, in array
// 47: for each key of functions and features, the root file entry of its
// media.
class PreviewPackage : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 1377;
    static constexpr unsigned int ArrayId = 47;
    static constexpr unsigned int NoPackage = 0xFFFFFFFF;

    static xtti::member_map const member_list;

    PreviewPackage() = default;
    PreviewPackage(PreviewPackage const&) = default;
    ~PreviewPackage() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    unsigned int GetNumFuncPreviews() const { return m_functions.size(); }
    // The first preview of exactly that key, or null.
    PackageFuncPreview const* GetFuncPreview(FuncPreviewKey const& key) const;
    // Every key once.
    FuncPreviewKeySet GetFuncPreviews() const;
    // Appended, even when a preview of an equal key is there.
    void AddPackageFuncPreview(PackageFuncPreview& preview);
    // The root of the first preview of that key; false when none has it.
    bool UpdatePackageFuncPreviewForRootEntry(FuncPreviewKey const& key, FileEntryId root);
    void removeFixture(FixId const& fixture);
    void removeFixture(FixIdSet const& fixtures);

    // Adds a copy of the source's package `packageId` with its previews'
    // entries to the target's selected session, and their media to the
    // target, each content committed as it is copied, for the target's
    // type `typeId` (and fixture `fixtureId`, NoPackage for none), under a name made
    // unique among the current show's packages; the new id, or NoPackage
    // after reporting why. For the pixel-map layer type the target's own
    // pixel-mapping package is shared instead. Each distinct root entry is
    // copied once, every preview then naming its copy; a preview without a
    // root keeps none.
    static unsigned int Copy(unsigned int typeId, unsigned int fixtureId, unsigned int packageId,
                             Comm::Database& source, Comm::Database& target, Task::Progress& progress);

    // Copies file entry `id` and what lies below it into the target, sharing
    // what `copies` holds: a hook of this layer that show/, which holds the
    // file entries, fills when the library loads; unfilled, no package with
    // media copies.
    static Comm::ObjectId (*copyEntry)(Comm::ObjectId id, Comm::Database& source, Comm::Database& target,
                                       Task::Progress& progress, FileEntryCopies& copies);

    qor::vector<PackageFuncPreview> m_functions;
    qor::gstring m_name;
    // Where the package came from, as its creator states it.
    qor::gstring m_source;
    TypeIdSet m_typeIds;
    FixIdSet m_fixtureIds;
    PackageRole m_role = PackageRole_Preview;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::PackageRole);
XTTI_DECLARE(Lumadex::PackageFuncPreview);
XTTI_DECLARE(qor::vector<Lumadex::PackageFuncPreview>);
XTTI_DECLARE(Lumadex::FuncPreviewKeySet);
XTTI_DECLARE(Lumadex::PreviewPackage);
