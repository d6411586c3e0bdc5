/*
 * Sets up the crossfade paths of a show and tells which path a reversed fade takes.
 * CrossfadeSchema::Initialize makes the directory, then walks built_in_paths to add absent paths
 * and restore lost curves, and builds the tables last, so that they cover what was just added.
 * Each path refers to its shape by an id in the curves array, and tableKind says how the shape is
 * sampled. ReversePath reads the same built_in_paths rows, so a path's setup and its reverse stay
 * side by side.
 */
#include "lightinglayer/lumadex/resources/lumadex_crossfade_path.h"

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_table.h"
#include "lightinglayer/lumadex/resources/lumadex_curve_shapes.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"

#include <array>

namespace Lumadex {

namespace {

constexpr unsigned int text_crossfade_paths = 959;
// Given to paths 0 and 1, so the numbers of the other built-in paths run one behind their ids:
// path 2 has number 1, path 10 has number 9.
constexpr unsigned int no_number = 0xFFFF;

// The built-in paths by id.
struct BuiltInPath {
    DirectoryItemInit init;
    // Null for a path without a curve.
    CurveGenerator generator;
    // The id of the path to take backwards; a path that is its own reverse names itself.
    unsigned int reverse;
};

// The row's position is the path's id, so rows cannot be reordered or inserted without changing
// ids and the reverse column. Reverses come in pairs: row 3 names 4 and row 4 names 3.
BuiltInPath const built_in_paths[CrossfadePath::BuiltInCount] = {
    {{90u, no_number, 0, ShowItem::NoZone}, nullptr, 0},
    {{605u, no_number, 0, ShowItem::DefaultZone}, nullptr, 1},
    {{956u, 1, 0, ShowItem::DefaultZone}, &_CreateLinearCurve, 2},
    {{1328u, 2, 0, ShowItem::DefaultZone}, &_CreateStartCurve, 4},
    {{1329u, 3, 0, ShowItem::DefaultZone}, &_CreateEndCurve, 3},
    {{L"Over", 4, 0, ShowItem::DefaultZone}, &_CreateOverCurve, 6},
    {{L"Under", 5, 0, ShowItem::DefaultZone}, &_CreateUnderCurve, 5},
    {{L"Damped", 6, 0, ShowItem::DefaultZone}, &_CreateDampedCurve, 7},
    {{L"Brake", 7, 0, ShowItem::DefaultZone}, &_CreateBrakeCurve, 9},
    {{L"Accelerate", 8, 0, ShowItem::DefaultZone}, &_CreateSpeedupCurve, 8},
    {{L"Shake", 9, 0, ShowItem::DefaultZone}, &_CreateShakeCurve, 10},
};

// Returns false so that a caller can log and give up in one statement.
bool RefusePath(char const* text)
{
    OS_LOG(CrossfadePathLogContext(), Os::Log::Error, text);
    return false;
}

// Accepts a CrossfadeTable only; another kind of interpolation table gives null, as does a null
// pointer.
InterpolationTable const* AcceptCrossfadeTable(Comm::Object const* stored)
{
    return dynamic_cast<CrossfadeTable const*>(stored);
}

// The paths' schema: the directory, the built-in paths with their curves,
// and the tables.
class CrossfadeSchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    bool Initialize(Comm::Server& server) const override;
};

bool CrossfadeSchema::Initialize(Comm::Server& server) const
{
    // Both arrays are required and are checked before anything is added, so a failure here leaves
    // the show as it was.
    Comm::ArrayRef const paths = server.GetArray(CrossfadePath::ArrayId);
    if (!paths)
        return RefusePath("Crossfade path array not found");
    Comm::ArrayRef const curves = server.GetArray(Curve::ArrayId);
    if (!curves)
        return RefusePath("Curve array not found");
    if (!EnsurePublicDirectory(
            server, CrossfadePath::DirectoryObject, []() -> PublicDirectory* { return new CrossfadePathDirectory; },
            CrossfadePathLogContext()))
        return false;
    for (unsigned int id = 0; id < CrossfadePath::BuiltInCount; ++id) {
        BuiltInPath const& row = built_in_paths[id];
        Comm::ConstObjectRef<CrossfadePath> const path(paths->GetObject(id, throw_off));
        if (path) {
            // A deleted built-in curve comes back under its old id.
            if (row.generator && !curves->GetObject(path->curveId, throw_off)) {
                // The path keeps its curveId, so the curve has to return under exactly that id for
                // the reference to hold again.
                Comm::object_reference at;
                at.id = path->curveId;
                curves->AddObject(at, Comm::ObjectRef<Comm::Object>(row.generator()), throw_off);
            }
            // A path that exists is never overwritten, whatever its settings are.
            continue;
        }
        // Asks again without the type: an object that is not a CrossfadePath but holds the id
        // stays, and the built-in path is left out.
        if (paths->GetObject(id, throw_off))
            continue;
        // For paths 0 and 1 the test stops at the null generator, so curveAt keeps its initial id
        // and the path is stored without a curve. For the others the curve goes in first, and if
        // that fails the path is not added, so it never refers to a curve that was not stored.
        Comm::object_reference curveAt;
        if (row.generator && !curves->AddObject(curveAt, Comm::ObjectRef<Comm::Object>(row.generator()), throw_off))
            continue;
        Comm::object_reference at;
        at.id = id;
        paths->AddObject(at, Comm::ObjectRef<Comm::Object>(new CrossfadePath(curveAt.id, row.init)), throw_off);
    }
    CrossfadePath::BuildTables(server);
    Comm::EditSession session(server);
    Directory::refresh(&session, DirectoryId(1, CrossfadePath::DirectoryObject));
    return true;
}

} // namespace

// Under Curve::Crossfade a sampled y is clamped to -131072 to 131071 and shifted right by 2, which
// just fits a signed 16-bit entry: 131071 becomes 32767 and 65536 becomes 0x4000. The sign is kept
// for paths that dip below their start.
TableKindInfo const CrossfadePath::tableKind = {
    CrossfadePath::ArrayId,
    CrossfadeTable::ArrayId,
    Curve::Crossfade,
    &CrossfadePathLogContext,
    "Curves array not found",
    "Crossfade table array not found",
    "Crossfade path array not found",
    false,
    &AcceptCrossfadeTable,
    [](InterpolationTable const& table) { return table.HasBuiltShape(); },
    []() -> InterpolationTable* { return new CrossfadeTable; },
};

Os::Log::Context const& CrossfadePathLogContext()
{
    static Os::Log::Context const context("CrossfadePath", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

CrossfadePathId CrossfadePath::ReversePath(CrossfadePathId id)
{
    // Copied from the reverse column once, on the first call.
    static std::array<unsigned int, BuiltInCount> const reverse = [] {
        std::array<unsigned int, BuiltInCount> table{};
        for (unsigned int i = 0; i < BuiltInCount; ++i)
            table[i] = built_in_paths[i].reverse;
        return table;
    }();
    // Ids from 11 up have no row and come back unchanged: 3 gives 4, 12 gives 12.
    return id.id < BuiltInCount ? CrossfadePathId(reverse[id.id]) : id;
}

Comm::SchemaRef CrossfadePath::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<CrossfadeSchema>(ArrayId);
    return schema;
}

qor::counted_ref<Comm::Array> CrossfadePath::parray;

qor::gstring CrossfadePathDirectory::GetUserName()
{
    return LanguageString(text_crossfade_paths);
}

void CrossfadePathLinkControl() {}

xtti::member_map const CrossfadePath::member_list =
    XTTI_MEMBERS(CrossfadePath, XTTI_MEMBER(curveId, 107, 371),
                 XTTI_BASE(DirectoryItem, DirectoryItem::TypeCode, 372, L"DirectoryItem"));
xtti::member_map const CrossfadePathDirectory::member_list = XTTI_MEMBERS(
    CrossfadePathDirectory, XTTI_BASE(PublicDirectory, PublicDirectory::TypeCode, 374, L"PublicDirectory"));

} // namespace Lumadex

// Codes and names are shared by every stored show.
XTTI_CLASS(CrossfadePath, Lumadex::CrossfadePath, 355, "CrossfadePath", Lumadex::CrossfadePath::member_list, lifecycle,
           class_compare, class_text);
XTTI_CLASS(CrossfadePathDirectory, Lumadex::CrossfadePathDirectory, 357, "CrossfadePathDirectory",
           Lumadex::CrossfadePathDirectory::member_list, heap);
