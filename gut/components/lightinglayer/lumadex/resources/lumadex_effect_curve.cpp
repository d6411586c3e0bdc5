/*
 * Sets up the effect curves of a show and describes to the shared table code how their tables are
 * made. On initialization the schema checks that the arrays are there, ensures the directory, adds
 * the built-in curves that are missing, builds the tables and refreshes the directory. That order
 * matters, since an item needs the id of its stored curve and the table building works from the
 * items. The table kind defined here is what the rebuilding functions use to find, check and
 * create effect tables.
 */
#include "lightinglayer/lumadex/resources/lumadex_effect_curve.h"

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/resources/lumadex_curve_shapes.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_table.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"

namespace Lumadex {

namespace {

constexpr unsigned int text_effect_curves = 972;

// The built-in effect curves, ids 1 to 12: the name's text and the shape.
struct BuiltInEffectCurve {
    // Not derivable from the id: the texts run on from 961, but id 6 has 1406.
    unsigned int name;
    CurveGenerator generator;
};

// The position gives the id, row 0 being id 1. A new row needs a higher BuiltInCount, and a count
// without its row would leave a null generator to be called.
BuiltInEffectCurve const built_in_effect_curves[EffectCurve::BuiltInCount] = {
    {961, &_CreateSineCurve},   {962, &_CreateTangentCurve},  {963, &_CreateStepCurve},   {964, &_CreateSawToothCurve},
    {965, &_CreateRampCurve},   {1406, &_CreateInvRampCurve}, {966, &_CreateMarkOnCurve}, {967, &_CreateMarkOffCurve},
    {968, &_CreateSpiralCurve}, {969, &_CreateRand1Curve},    {970, &_CreateRand2Curve},  {971, &_CreateRand3Curve},
};

// Returns false so that a caller can log and refuse in one statement.
bool RefuseEffect(char const* text)
{
    OS_LOG(EffectCurveLogContext(), Os::Log::Error, text);
    return false;
}

// The cast gives null both for no object and for one of another class, so staging treats either as
// having no table and takes its adding path.
InterpolationTable const* AcceptEffectTable(Comm::Object const* stored)
{
    return dynamic_cast<EffectTable const*>(stored);
}

// The effect curves' schema: the directory, the built-in curves and the
// tables. An effect curve that is there stays as it is, even without its
// curve.
class EffectSchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    bool Initialize(Comm::Server& server) const override;
};

// Fails when an array is missing or the directory cannot be ensured. A built-in curve that cannot
// be added is skipped, and the others still get their turn.
bool EffectSchema::Initialize(Comm::Server& server) const
{
    Comm::ArrayRef const curves = server.GetArray(Curve::ArrayId);
    if (!curves)
        return RefuseEffect("Curve array not found");
    Comm::ArrayRef const items = server.GetArray(EffectCurve::ArrayId);
    if (!items)
        return RefuseEffect("Effect curve array not found");
    if (!EnsurePublicDirectory(
            server, EffectCurve::DirectoryObject, []() -> PublicDirectory* { return new EffectCurveDirectory; },
            EffectCurveLogContext()))
        return false;
    // Running this again on a filled show adds nothing for ids that are taken, so a user's edit of
    // a built-in item survives.
    for (unsigned int id = 1; id <= EffectCurve::BuiltInCount; ++id) {
        if (items->GetObject(id, throw_off))
            continue;
        BuiltInEffectCurve const& row = built_in_effect_curves[id - 1];
        // Filled in by the add: the item below refers to its curve through curveAt.id, so the
        // curve has to be stored first.
        Comm::object_reference curveAt;
        if (!curves->AddObject(curveAt, Comm::ObjectRef<Comm::Object>(row.generator()), throw_off))
            continue;
        Comm::object_reference at;
        // The item, unlike its curve, must land on a fixed id, the one its row stands for.
        at.id = id;
        items->AddObject(at,
                         Comm::ObjectRef<Comm::Object>(
                             new EffectCurve(curveAt.id, DirectoryItemInit{row.name, id, 0, ShowItem::DefaultZone})),
                         throw_off);
    }
    // Comes after the loop so that items added just now get their tables too.
    EffectCurve::BuildTables(server);
    Comm::EditSession session(server);
    Directory::refresh(&session, DirectoryId(1, EffectCurve::DirectoryObject));
    return true;
}

} // namespace

// The maker's exponent 8 gives 2^8 + 1 = 257 entries of order 8, the shape for which the lookup
// has its fast path.
TableKindInfo const EffectCurve::tableKind = {
    EffectCurve::ArrayId,
    EffectTable::ArrayId,
    Curve::Effect,
    &EffectCurveLogContext,
    "Curve array not found",
    "Effect table array not found",
    "Effect curve array not found",
    false,
    &AcceptEffectTable,
    [](InterpolationTable const& table) { return table.HasValidShape(); },
    []() -> InterpolationTable* { return new EffectTable(8); },
};

// The context is made on the first call, so the table kind can hold this function's address
// without depending on the order in which static objects are set up.
Os::Log::Context const& EffectCurveLogContext()
{
    static Os::Log::Context const context("EffectCurve", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

Comm::SchemaRef EffectCurve::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<EffectSchema>(ArrayId);
    return schema;
}

qor::counted_ref<Comm::Array> EffectCurve::parray;

qor::gstring EffectCurveDirectory::GetUserName()
{
    return LanguageString(text_effect_curves);
}

void EffectCurveLinkControl() {}

xtti::member_map const EffectCurve::member_list =
    XTTI_MEMBERS(EffectCurve, XTTI_MEMBER(curveId, 107, 385),
                 XTTI_BASE(DirectoryItem, DirectoryItem::TypeCode, 386, L"DirectoryItem"));
xtti::member_map const EffectCurveDirectory::member_list =
    XTTI_MEMBERS(EffectCurveDirectory, XTTI_BASE(PublicDirectory, PublicDirectory::TypeCode, 388, L"PublicDirectory"));

} // namespace Lumadex

// Codes and names are shared by every stored show.
XTTI_CLASS(EffectCurve, Lumadex::EffectCurve, 365, "EffectCurve", Lumadex::EffectCurve::member_list, heap);
XTTI_CLASS(EffectCurveDirectory, Lumadex::EffectCurveDirectory, 367, "EffectCurveDirectory",
           Lumadex::EffectCurveDirectory::member_list, heap);
