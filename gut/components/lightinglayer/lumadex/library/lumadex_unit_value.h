#pragma once

#include "system/os/oslog.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// A 16-bit value on the scale of a unit, with the unit's id (255 for none)
// and a valid flag. The units give the data its meaning.
class UnitBase {
public:
    static constexpr unsigned char NoUnit = 255;

    static xtti::member_map const member_list;

    UnitBase() = default;
    UnitBase(unsigned int unitId, unsigned int value) { Set(unitId, value); }

    // 0xFFFFFFFF for no unit.
    unsigned int GetUnitId() const { return unit == NoUnit ? 0xFFFFFFFF : unit; }
    bool IsValid() const { return valid != 0; }
    bool IsInvalid() const { return valid == 0; }
    void SetInvalid() { valid = 0; }

    // Valid afterwards.
    void Set(unsigned int unitId, unsigned int value)
    {
        SetUnitId(unitId);
        SetValue(value);
        valid = 1;
    }
    // The low 8 bits: no unit (0xFFFFFFFF) stores 255.
    void SetUnitId(unsigned int unitId) { unit = static_cast<unsigned char>(unitId); }
    // A value above 65535 stores 65535, with an Information line.
    void SetValue(unsigned int value);

    bool operator==(UnitBase const&) const = default;

    unsigned GetTypeCode_private() const { return 201; }

    unsigned char unit = NoUnit;
    unsigned char valid = 0;
    unsigned short data = 0;
};

// Invalid values order first, then by unit id, then by data.
int compare(UnitBase const& a, UnitBase const& b);

// A point on the unit's scale; for a discrete unit the low 14 bits select a
// setting and the top two bits are its multiple.
class UnitValue : public UnitBase {
public:
    static xtti::member_map const member_list;

    using UnitBase::UnitBase;

    unsigned int GetValNoM() const { return data & 0x3FFFu; }
    unsigned int GetMultiple() const { return data >> 14; }
    // Keeps the multiple; bits from 14 up combine with it.
    void SetValNoM(unsigned int value) { SetValue(value | GetMultiple() << 14); }

    unsigned GetTypeCode_private() const { return 202; }
};

// The first value of a range or span.
using UnitMin = UnitValue;

// A width on the unit's scale.
class UnitRange : public UnitBase {
public:
    static xtti::member_map const member_list;

    using UnitBase::UnitBase;

    unsigned GetTypeCode_private() const { return 204; }
};

// A signed offset on the unit's scale, of half the resolution and twice the
// span: the data 0x8000 is no offset.
class UnitOffset : public UnitBase {
public:
    static xtti::member_map const member_list;

    using UnitBase::UnitBase;

    int GetOffset() const { return 2 * int{data} - 65536; }

    unsigned GetTypeCode_private() const { return 205; }
};

// "UnitBase" below "Lumadex".
Os::Log::Context const& UnitBaseLogContext();

// Keeps this unit's registrations linked.
void UnitValLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::UnitBase);
XTTI_DECLARE(Lumadex::UnitValue);
XTTI_DECLARE(Lumadex::UnitRange);
XTTI_DECLARE(Lumadex::UnitOffset);
