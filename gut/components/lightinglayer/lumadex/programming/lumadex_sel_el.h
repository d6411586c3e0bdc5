#pragma once

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_pack.h"
#include "system/os/oslog.h"
#include "system/xtti/glue.h"

#include <cstdint>

namespace qor {
class istream;
class ostream;
class file_istream;
class file_ostream;
} // namespace qor

namespace Lumadex {

// One fixture of a selection: its 14-bit id, its place in the selection's
// order and whether merging it removes the fixture. One packed word, kept
// as two 16-bit halves: the order in bits 3 to 15 of the low half, the
// remove flag in bit 0 and the fixture id in bits 2 to 15 of the high half.
class SelEl {
public:
    static constexpr xtti::type_code TypeCode = 486;
    // Every element takes the word; packs need no other length.
    static constexpr unsigned int MaxLength = 4;
    // No fixture, in the id's 14 bits.
    static constexpr unsigned int NoFixture = 0x3FFF;
    static constexpr unsigned int MaxOrder = 0x1FFF;

    // No fixture, order 0, not removing.
    static SelEl const defaultSelEl;

    SelEl() = default;
    // `fixId` must fit (Fits) and `order` be at most MaxOrder.
    SelEl(unsigned int fixId, unsigned int order, bool isRemove = false);

    // Whether a fixture id has a place in the 14 bits: below NoFixture, or
    // the invalid id that stands for none.
    static bool Fits(unsigned int fixId) { return fixId < NoFixture || fixId == Comm::invalid_object_id; }

    static SelEl const& At(std::uint8_t const* p) { return *reinterpret_cast<SelEl const*>(p); }
    static SelEl& At(std::uint8_t* p) { return *reinterpret_cast<SelEl*>(p); }
    void CtorCopy(SelEl const& other) { *this = other; }
    unsigned int GetLength() const { return MaxLength; }
    // Packs index their elements by fixture.
    unsigned int GetSortKey() const { return GetFixField(); }

    // The 14-bit field, NoFixture for none.
    unsigned int GetFixField() const { return m_high >> 2; }
    // The fixture id, the invalid id for none.
    FixId GetFixId() const;
    void SetFixId(unsigned int fixId);
    unsigned int GetOrder() const { return m_low >> 3; }
    void SetOrder(unsigned int order);
    bool IsRemove() const { return (m_high & 1) != 0; }
    void SetRemove(bool isRemove) { m_high = static_cast<std::uint16_t>((m_high & ~1u) | (isRemove ? 1u : 0u)); }
    // High half above low half.
    std::uint32_t Word() const { return std::uint32_t(m_high) << 16 | m_low; }

    // Ten bytes: the remove flag, the fixture flag, the order and the id,
    // which a tagged stream holds as the fixture's archive id. An element
    // whose fixture id does not fit is refused with the runtime exception,
    // the stream good, so that a pack leaves it out rather than take it
    // for another fixture.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

    xtti::type_code GetTypeCode_private() const { return TypeCode; }

private:
    // The element after a read of its parts; refused when the id does not fit.
    void Assign(bool isRemove, bool isFix, unsigned int order, unsigned int id);

    std::uint16_t m_low = 0;
    std::uint16_t m_high = NoFixture << 2;
};
static_assert(sizeof(SelEl) == SelEl::MaxLength);

inline bool operator==(SelEl const& a, SelEl const& b)
{
    return a.Word() == b.Word();
}

// By the packed words taken as signed.
std::int32_t compare(SelEl const& a, SelEl const& b);

// The stored forms of a selection pack: tagged, each element behind its
// type tag, the list closed; plain, a count and the elements; as text, a
// "Pack<SelEl>" element around one "SelEl" element each. A load that fails
// leaves the pack as it was.
template <>
void Pack<SelEl>::save(qor::ostream& s) const;
template <>
void Pack<SelEl>::load(qor::istream& s);
template <>
void Pack<SelEl>::save_text(qor::file_ostream& s) const;
template <>
void Pack<SelEl>::load_text(qor::file_istream& s);

using SelPack = Pack<SelEl>;

// By the elements in fixture order, then by the number of elements.
std::int32_t compare(Pack<SelEl> const& a, Pack<SelEl> const& b);

// "Selection" below "Lumadex".
Os::Log::Context const& SelectionLogContext();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::SelEl);
XTTI_DECLARE(Lumadex::Pack<Lumadex::SelEl>);
