/*
 * Fills a show with what conversion curves need: their public directory, a built-in linear curve
 * under id 1 and the tables sampled from the curves. ConvSchema::Initialize does this in that
 * order, and both GetSchema methods hand out that schema, one for the conversion curves' array and
 * one for the tables'. A conversion curve refers by id to a shape in the curves array; BuildTables
 * turns the shapes into tables as tableKind describes, and lookups read those tables.
 */
#include "lightinglayer/lumadex/resources/lumadex_conv_curve.h"

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/resources/lumadex_conv_table.h"
#include "lightinglayer/lumadex/resources/lumadex_curve_shapes.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"

namespace Lumadex {

namespace {

constexpr unsigned int text_linear = 956;
constexpr unsigned int text_conv_curves = 957;

// Lets every InterpolationTable through, not just a ConvTable; an object of another type or a null
// pointer gives null.
InterpolationTable const* AcceptConvTable(Comm::Object const* stored)
{
    return dynamic_cast<InterpolationTable const*>(stored);
}

// Both arrays' schema: the directory, the built-in curve and the tables,
// whichever of the two is initialised.
class ConvSchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    bool Initialize(Comm::Server& server) const override;
};

bool ConvSchema::Initialize(Comm::Server& server) const
{
    Os::Log::Context const& log = ConvCurveLogContext();
    Comm::ArrayRef const curves = server.GetArray(Curve::ArrayId);
    // A missing array is only logged here: the built-in curve is skipped, while the directory, the
    // table build and the refresh still get their turn.
    if (!curves)
        OS_LOG(log, Os::Log::Information, "Curve array not found");
    Comm::ArrayRef const items = server.GetArray(ConvCurve::ArrayId);
    if (!items)
        OS_LOG(log, Os::Log::Information, "ConvCurve array not found");
    // Array 1 and the directory are the two hard requirements; without either, initialisation
    // fails before a curve or table is touched.
    if (!server.GetArray(1))
        return false;
    if (!EnsurePublicDirectory(
            server, ConvCurve::DirectoryObject, []() -> PublicDirectory* { return new ConvCurveDirectory; }, log))
        return false;
    // A show whose curves array holds a curve 1 gets no built-in conversion
    // curve, whatever that curve is.
    if (curves && items && !items->GetObject(ConvCurve::BuiltInId, throw_off) &&
        !curves->GetObject(ConvCurve::BuiltInId, throw_off)) {
        // Goes in without an id and is read afterwards for the one the curve was stored under, so
        // the shape must be added before the ConvCurve that refers to it.
        Comm::object_reference curveAt;
        if (curves->AddObject(curveAt, Comm::ObjectRef<Comm::Object>(_CreateLinearCurve()), throw_off)) {
            Comm::object_reference at;
            at.id = ConvCurve::BuiltInId;
            items->AddObject(at,
                             Comm::ObjectRef<Comm::Object>(new ConvCurve(
                                 curveAt.id, DirectoryItemInit{text_linear, 1, 0, ShowItem::DefaultZone})),
                             throw_off);
        }
    }
    // Runs after the insertion so that a new curve 1 gets its table too.
    ConvCurve::BuildTables(server);
    Comm::EditSession session(server);
    Directory::refresh(&session, DirectoryId(1, ConvCurve::DirectoryObject));
    return true;
}

} // namespace

// Under Curve::Conversion a sampled y is clamped to 0 to 131071 and shifted right by 1: 1.0 is
// 65536, stored as 32768, which ConvTable::Convert doubles again.
TableKindInfo const ConvCurve::tableKind = {
    ConvCurve::ArrayId,
    ConvTable::ArrayId,
    Curve::Conversion,
    &ConvCurveLogContext,
    "Curve array not found",
    "ConvTable array not found",
    "ConvCurve array not found",
    true,
    &AcceptConvTable,
    [](InterpolationTable const& table) { return table.HasBuiltShape(); },
    []() -> InterpolationTable* { return new ConvTable; },
};

Os::Log::Context const& ConvCurveLogContext()
{
    static Os::Log::Context const context("ConvCurve", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

Comm::SchemaRef ConvCurve::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<ConvSchema>(ArrayId);
    return schema;
}

// Defined in this unit because ConvSchema is local to it. ArrayId here is ConvTable's 18, where
// the method above uses 17.
Comm::SchemaRef ConvTable::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<ConvSchema>(ArrayId);
    return schema;
}

qor::counted_ref<Comm::Array> ConvCurve::parray;

qor::gstring ConvCurveDirectory::GetUserName()
{
    return LanguageString(text_conv_curves);
}

void ConvCurveLinkControl() {}

xtti::member_map const ConvCurve::member_list =
    XTTI_MEMBERS(ConvCurve, XTTI_MEMBER(curveId, 107, 365),
                 XTTI_BASE(DirectoryItem, DirectoryItem::TypeCode, 366, L"DirectoryItem"));
xtti::member_map const ConvCurveDirectory::member_list =
    XTTI_MEMBERS(ConvCurveDirectory, XTTI_BASE(PublicDirectory, PublicDirectory::TypeCode, 368, L"PublicDirectory"));

} // namespace Lumadex

// Codes and names are shared by every stored show.
XTTI_CLASS(ConvCurve, Lumadex::ConvCurve, 349, "ConvCurve", Lumadex::ConvCurve::member_list, heap);
XTTI_CLASS(ConvCurveDirectory, Lumadex::ConvCurveDirectory, 351, "ConvCurveDirectory",
           Lumadex::ConvCurveDirectory::member_list, heap);
