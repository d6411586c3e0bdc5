#pragma once

#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/resources/lumadex_curve_item.h"
#include "lightinglayer/lumadex/resources/lumadex_interpolation_table.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/string.h"

namespace Lumadex {

// A crossfade path: how a fade travels from its start level to its target,
// filed by number in its directory. Paths 0 to 10 are built in; users add
// theirs from 11 up. Paths 0 and 1 have no curve: the engine fades on 0 as
// on the linear path 2, and on 1 by the path of the parameter's feature.
class CrossfadePath : public CurveItem<CrossfadePath> {
public:
    static constexpr xtti::type_code TypeCode = 355;
    static constexpr unsigned int ArrayId = 19;
    static constexpr unsigned int DirectoryObject = 12;
    static constexpr unsigned int BuiltInCount = CrossfadePathId::FIRST_DYNAMIC_ID;

    using CurveItem::CurveItem;
    ~CrossfadePath() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    // How the crossfade tables are rebuilt.
    static TableKindInfo const tableKind;

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The path a fade running backwards takes instead: start and end, over
    // and under, brake and accelerate swap; every other id stays.
    static CrossfadePathId ReversePath(CrossfadePathId id);
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    static xtti::member_map const member_list;
};

// The directory of the crossfade paths: object 12 of the directories.
class CrossfadePathDirectory : public PublicDirectory {
public:
    static constexpr xtti::type_code TypeCode = 357;

    CrossfadePathDirectory()
        : PublicDirectory(CrossfadePath::ArrayId, DirectoryId(1, CrossfadePath::DirectoryObject), L"Crossfade")
    {}

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // Language text 959.
    static qor::gstring GetUserName();

    static xtti::member_map const member_list;
};

// "CrossfadePath" below "Lumadex".
Os::Log::Context const& CrossfadePathLogContext();

// Keeps the unit and its registrations linked.
void CrossfadePathLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::CrossfadePath);
XTTI_DECLARE(Lumadex::CrossfadePathDirectory);
