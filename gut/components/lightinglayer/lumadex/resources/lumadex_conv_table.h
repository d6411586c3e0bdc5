#pragma once

#include "lightinglayer/lumadex/resources/lumadex_interpolation_table.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"

#include <cstdint>

namespace Lumadex {

// A conversion curve sampled for the engine, under the curve's id: entries
// are y / 2, unsigned, so 0x8000 stands for 1.0.
class ConvTable : public InterpolationTable {
public:
    static constexpr xtti::type_code TypeCode = 350;
    static constexpr unsigned int ArrayId = 18;

    // Order 8, mask 255, 257 entries.
    ConvTable() : InterpolationTable(BuiltOrder, 255, BuiltEntries) {}
    ~ConvTable() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // The curve's y at a level from 0 to 0xFFFF, from 0 to 0x1FFFE with
    // 0x10000 for 1.0; a level of 0x10000 or more gives the end value.
    std::uint32_t Convert(std::uint32_t level) const
    {
        short const* entries = data();
        if (level >= 0x10000)
            return 2u * static_cast<std::uint16_t>(entries[BuiltEntries - 1]);
        std::int32_t const e0 = static_cast<std::uint16_t>(entries[level >> 8]);
        std::int32_t const e1 = static_cast<std::uint16_t>(entries[(level >> 8) + 1]);
        std::int32_t const r = e0 + (((e1 - e0) * static_cast<std::int32_t>(level & 0xFF)) >> 8);
        return 2u * static_cast<std::uint16_t>(r);
    }

    // The lookups shift by 8: only the built shape is used.
    bool IsValidTable() const { return HasBuiltShape(); }

    // The valid table under the id in the current show; empty without one.
    static Comm::ConstObjectRef<ConvTable> Find(unsigned int id) { return FindValidTable<ConvTable>(parray, id); }

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    static xtti::member_map const member_list;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ConvTable);
