/*
 * Creates effect tables of a chosen size and registers their class, with load functions that check
 * the shape of what they read. The constructor sets order, mask and entry count together, as the
 * lookup depends on all three agreeing.
 */
#include "lightinglayer/lumadex/resources/lumadex_effect_table.h"

#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_curve.h"
#include "system/qorlib/exception.h"

qor::counted_ref<Comm::Array> Lumadex::EffectTable::parray;

xtti::member_map const Lumadex::EffectTable::member_list =
    XTTI_MEMBERS(Lumadex::EffectTable, XTTI_BASE(Lumadex::InterpolationTable, Lumadex::InterpolationTable::TypeCode,
                                                 387, L"InterpolationTable"));

namespace {

constexpr auto& EffectTable_load = Lumadex::LoadCheckedTable<Lumadex::EffectTable, &Lumadex::EffectCurveLogContext>;
constexpr auto& EffectTable_load_text =
    Lumadex::LoadCheckedTableText<Lumadex::EffectTable, &Lumadex::EffectCurveLogContext>;

} // namespace

// A table whose shape the lookup cannot use is reported as it is read.
XTTI_CLASS(EffectTable, Lumadex::EffectTable, 366, "EffectTable", Lumadex::EffectTable::member_list, heap, user_load,
           user_load_text);

Comm::SchemaRef Lumadex::EffectTable::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema(ArrayId);
    return schema;
}

// For k = 8 the order is 8, the mask 255 and there are 257 entries; the extra one lets the lookup
// read entry i + 1 at the last index, 255.
Lumadex::EffectTable::EffectTable(unsigned int k)
{
    // Has to come first: 16 - k is unsigned and would wrap for a larger k.
    if (k > MaxSizeExponent)
        throw qor::invalid(L"Effect table size exponent above 16");
    order = MaxSizeExponent - k;
    mask = (1u << order) - 1;
    unsigned int const entries = (1u << k) + 1;
    resize_capacity(entries, 0, entries, true);
}
