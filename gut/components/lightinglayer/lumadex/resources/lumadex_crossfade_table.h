#pragma once

#include "lightinglayer/lumadex/resources/lumadex_interpolation_table.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/fixed.h"

#include <cstdint>

namespace Lumadex {

// A crossfade path sampled for the engine, under the path's id: entries are
// y / 4, signed, so 0x4000 stands for the whole way from start to target.
class CrossfadeTable : public InterpolationTable {
public:
    static constexpr xtti::type_code TypeCode = 356;
    static constexpr unsigned int ArrayId = 20;

    // Order 8, mask 255, 257 entries.
    CrossfadeTable() : InterpolationTable(BuiltOrder, 255, BuiltEntries) {}
    ~CrossfadeTable() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // The level on the path from `from` to `to` (levels 0 to 0xFFFF) at a
    // position from 0 to 0xFFFF, held to 0 to 0xFFFF where the path over-
    // or undershoots; a position of 0x10000 or more gives the end value.
    std::uint32_t Crossfade(std::uint32_t from, std::uint32_t to, std::uint32_t position) const
    {
        short const* entries = data();
        std::int32_t v;
        if (position >= 0x10000) {
            v = entries[BuiltEntries - 1];
        } else {
            std::int32_t const e0 = entries[position >> 8];
            std::int32_t const e1 = entries[(position >> 8) + 1];
            v = e0 + (((e1 - e0) * static_cast<std::int32_t>(position & 0xFF)) >> 8);
        }
        // In 32-bit two's complement, as the levels' difference is.
        auto const r = static_cast<std::int32_t>(
            from + static_cast<std::uint32_t>(SMulSIRes16(v * 4, static_cast<std::int32_t>(to - from))));
        return r > 0xFFFF ? 0xFFFFu : r < 0 ? 0u : static_cast<std::uint32_t>(r);
    }

    // The straight line from `from` to `to`, without a table or a clamp.
    static std::uint32_t CrossfadeLinear(std::uint32_t from, std::uint32_t to, std::uint32_t position)
    {
        return from + static_cast<std::uint32_t>(
                          SMulSIRes16(static_cast<std::int32_t>(position), static_cast<std::int32_t>(to - from)));
    }

    // The lookup shifts by 8: only the built shape is used.
    bool IsValidTable() const { return HasBuiltShape(); }

    // The valid table under the id in the current show; empty without one.
    static Comm::ConstObjectRef<CrossfadeTable> Find(unsigned int id)
    {
        return FindValidTable<CrossfadeTable>(parray, id);
    }

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    static xtti::member_map const member_list;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::CrossfadeTable);
