#pragma once

#include "lightinglayer/lumadex/resources/lumadex_interpolation_table.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/fixed.h"

#include <cstddef>
#include <cstdint>

namespace Lumadex {

// An effect curve sampled for the engine, under the curve's id: entries are
// y / 2, signed, with y held to -1.0 up to just under 1.0. Any order up to
// 16 serves: the lookup reads it from the table.
class EffectTable : public InterpolationTable {
public:
    static constexpr xtti::type_code TypeCode = 366;
    static constexpr unsigned int ArrayId = 22;
    static constexpr unsigned int MaxSizeExponent = 16;

    // Order 16, mask 0 and two entries: what loading starts from.
    EffectTable() = default;
    // 2^k + 1 unfilled entries, order 16 - k; throws qor::invalid for k
    // above 16.
    explicit EffectTable(unsigned int k);
    ~EffectTable() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // The waveform at a phase from 0 to 0xFFFF times `size`, rounded towards
    // minus infinity; a phase of 0x10000 or more gives the end value.
    std::int32_t Lookup(std::uint32_t size, std::uint32_t phase) const
    {
        short const* entries = data();
        if (phase < 0x10000 && order == BuiltOrder && mask == BuiltMask) [[likely]] {
            // The shape of every built table, as constants: a shift by a
            // count held in a register costs several times as much, and the
            // two members are compared in one load, not read again for the
            // fraction after each store of the caller's. A 17-bit difference
            // times an 8-bit fraction fits 32 bits.
            std::size_t const i = phase >> BuiltOrder;
            std::int32_t const e0 = entries[i];
            std::int32_t const e1 = entries[i + 1];
            std::int32_t const v = e0 + (((e1 - e0) * static_cast<std::int32_t>(phase & BuiltMask)) >> BuiltOrder);
            // v * 2 / 2^16 as v / 2^15: v lies between two entries, so
            // doubling it cannot overflow.
            return static_cast<std::int32_t>((std::int64_t{v} * static_cast<std::int32_t>(size)) >> 15);
        }
        std::int32_t const v = phase >= 0x10000 ? entries[this->size() - 1] : Interpolate(entries, phase, order, mask);
        return SMulSIRes16(v * 2, static_cast<std::int32_t>(size));
    }

    // The waveform's start value times `size`.
    std::int32_t GetBase(std::uint32_t size) const
    {
        return SMulSIRes16(static_cast<std::int16_t>(tableBase) * 2, static_cast<std::int32_t>(size));
    }

    bool IsValidTable() const { return HasValidShape(); }

    // The valid table under the id in the current show; empty without one.
    static Comm::ConstObjectRef<EffectTable> Find(unsigned int id) { return FindValidTable<EffectTable>(parray, id); }

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    static xtti::member_map const member_list;

private:
    static constexpr std::uint32_t BuiltMask = (1u << BuiltOrder) - 1;

    [[gnu::always_inline]] static std::int32_t Interpolate(short const* entries, std::uint32_t phase,
                                                           std::uint32_t shift, std::uint32_t mask)
    {
        // Wide, so that the next entry is one displacement further.
        std::size_t const i = phase >> shift;
        std::int32_t const e0 = entries[i];
        std::int32_t const e1 = entries[i + 1];
        // 64 bits: a fraction of up to 16 bits times a 17-bit difference.
        return e0 + static_cast<std::int32_t>((std::int64_t{e1 - e0} * (phase & mask)) >> shift);
    }
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::EffectTable);
