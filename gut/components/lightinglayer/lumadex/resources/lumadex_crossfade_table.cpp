/*
 * Gives the crossfade table its array pointer, member map, registration and schema, with a shape
 * check on loading that reports to the crossfade paths' log context.
 */
#include "lightinglayer/lumadex/resources/lumadex_crossfade_table.h"

#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_path.h"

qor::counted_ref<Comm::Array> Lumadex::CrossfadeTable::parray;

xtti::member_map const Lumadex::CrossfadeTable::member_list =
    XTTI_MEMBERS(Lumadex::CrossfadeTable, XTTI_BASE(Lumadex::InterpolationTable, Lumadex::InterpolationTable::TypeCode,
                                                    373, L"InterpolationTable"));

namespace {

// Serves the user_load option of the registration below, as the next one serves user_load_text.
constexpr auto& CrossfadeTable_load =
    Lumadex::LoadCheckedTable<Lumadex::CrossfadeTable, &Lumadex::CrossfadePathLogContext>;
constexpr auto& CrossfadeTable_load_text =
    Lumadex::LoadCheckedTableText<Lumadex::CrossfadeTable, &Lumadex::CrossfadePathLogContext>;

} // namespace

// A table whose shape the lookup cannot use is reported as it is read.
XTTI_CLASS(CrossfadeTable, Lumadex::CrossfadeTable, 356, "CrossfadeTable", Lumadex::CrossfadeTable::member_list, heap,
           user_load, user_load_text);

// Names no schema class of its own, unlike CrossfadePath::GetSchema: the tables are built from
// CrossfadeSchema::Initialize, which runs for the paths' array.
Comm::SchemaRef Lumadex::CrossfadeTable::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema(ArrayId);
    return schema;
}
