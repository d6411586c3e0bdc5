/*
 * Gives the conversion table its array pointer, member map and registration, and has each table
 * checked as it is loaded, with reports going to the conversion curves' log context.
 */
#include "lightinglayer/lumadex/resources/lumadex_conv_table.h"

#include "lightinglayer/lumadex/resources/lumadex_conv_curve.h"

qor::counted_ref<Comm::Array> Lumadex::ConvTable::parray;

xtti::member_map const Lumadex::ConvTable::member_list =
    XTTI_MEMBERS(Lumadex::ConvTable, XTTI_BASE(Lumadex::InterpolationTable, Lumadex::InterpolationTable::TypeCode, 367,
                                               L"InterpolationTable"));

namespace {

// Serves the user_load option of the registration below, as the next one serves user_load_text.
constexpr auto& ConvTable_load = Lumadex::LoadCheckedTable<Lumadex::ConvTable, &Lumadex::ConvCurveLogContext>;
constexpr auto& ConvTable_load_text = Lumadex::LoadCheckedTableText<Lumadex::ConvTable, &Lumadex::ConvCurveLogContext>;

} // namespace

// A table whose shape the lookup cannot use is reported as it is read.
XTTI_CLASS(ConvTable, Lumadex::ConvTable, 350, "ConvTable", Lumadex::ConvTable::member_list, heap, user_load,
           user_load_text);
