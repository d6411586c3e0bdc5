#pragma once

#include "lightinglayer/lumadex/library/lumadex_func_ref.h"
#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/comm/object/comm_object.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <cstdint>

namespace Comm {
class Database;
}

namespace Task {
class Progress;
}

namespace Lumadex {

// The functions and features one preview shows.
using FuncPreviewKey = FuncRefVector;

// One function preview of a package: its key and the root file entry of its
// media.
class PackageFuncPreview {
public:
    static constexpr xtti::type_code TypeCode = 1378;

    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return TypeCode; }

    FuncPreviewKey key;
    FileEntryId rootId;
};

enum PackageRole : std::int32_t {
    PackageRole_Preview = 0,
    // The package of the pixel-map layer type.
    PackageRole_PixelMapping = 1,
    PackageRole_MAX = 2,
};

// A package of preview media for fixture types, in array 47. Interim until
// the media store's model comes: the stored members alone, and a copy that
// takes the object as it is, without its media file entries.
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

    // Adds a copy of the source's package `packageId` to the target's
    // selected session under a new id, for the target's type `typeId` (and
    // fixture `fixtureId`, NoPackage for none); the new id, or NoPackage
    // after reporting why.
    static unsigned int Copy(unsigned int typeId, unsigned int fixtureId, unsigned int packageId,
                             Comm::Database& source, Comm::Database& target, Task::Progress& progress);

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
XTTI_DECLARE(Lumadex::PreviewPackage);
