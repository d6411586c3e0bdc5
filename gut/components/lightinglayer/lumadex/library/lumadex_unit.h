#pragma once

#include "lightinglayer/lumadex/basics/lumadex_actval.h"
#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/fixed.h"
#include "system/qorlib/string.h"
#include "system/qorlib/text.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <cstdint>
#include <map>

namespace Task {
class Progress;
}

namespace Lumadex {

// How a unit's 16-bit values map to its actual values.
enum class UnitType : unsigned int {
    // Linearly over the scale from actMin to actMin + actRange.
    Continuous = 0,
    // A value is the index of one of the unit's named settings.
    Discrete = 1,
};

// A named setting of a discrete unit, with the kinds it carries.
class UnitSetting {
public:
    static xtti::member_map const member_list;

    UnitSetting() = default;
    UnitSetting(qor::gstring const& settingName, Kind settingKind) : name(settingName), kind(settingKind) {}

    bool operator==(UnitSetting const&) const = default;

    unsigned GetTypeCode_private() const { return 7; }

    qor::gstring name;
    Kind kind;
};

// How values of a unit are shown and adjusted: decimal places, and coarse
// and fine sensitivities with 16 fraction bits.
class UnitControlData {
public:
    static xtti::member_map const member_list;

    bool operator==(UnitControlData const&) const = default;

    unsigned GetTypeCode_private() const { return 833; }

    unsigned int decimalPlaces = 0;
    uires16 coarseSensitivity = 0;
    uires16 fineSensitivity = 0;
};

using UnitSettings = qor::vector<UnitSetting>;
using UnitControlDataVec = qor::vector<UnitControlData>;

// The real-world unit of a feature's values. Its conversions turn the
// 16-bit unit values, ranges and offsets into actual values on its scale
// and back, in integer arithmetic, for every value the system plays; the
// unit value 0xFFFF stands for the full scale, so that it reaches the top.
class Unit : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 200;
    static constexpr unsigned int ArrayId = 14;
    static constexpr unsigned int NoUnit = 0xFFFFFFFF;

    static xtti::member_map const member_list;

    Unit() = default;
    Unit(Unit const&) = default;
    Unit& operator=(Unit const&) = default;
    ~Unit() override = default;
    // Continuous, with no settings and no control data; null texts are empty.
    Unit(wchar_t const* unitName, wchar_t const* unitSymbol, int min, int range);

    // The scale from `min` to `max`, and the name.
    void Set(int min, int max, qor::gstring const& unitName);

    bool IsCont() const { return type == UnitType::Continuous; }
    bool IsDiscrete() const { return type == UnitType::Discrete; }
    bool SettingIsValid(unsigned int index) const { return index < settings.size(); }
    // Null past the settings.
    wchar_t const* GetSettingName(unsigned int index) const
    {
        return SettingIsValid(index) ? settings[index].name.c_str() : nullptr;
    }
    // A default entry for an index past the list.
    UnitControlData const& GetControlData(unsigned int index) const;
    // 0 for an index past the list.
    unsigned int GetDecimalPlaces(unsigned int index) const;
    qor::gstring GetName() const override { return name; }
    // Whether zero lies strictly inside the scale, with its unit value in
    // `out` (0xFFFFFFFF when it does not).
    bool GetUnitZero(unsigned int& out) const;

    // False, changing nothing, for a name the settings hold already.
    bool AddUnitSetting(UnitSetting const& setting);
    // The name widened one character per byte.
    bool AddUnitSetting(char const* settingName, Kind settingKind);

    // 0 to 0xFFFF onto actMin to actMin + actRange.
    int UnitVal2ActVal(unsigned int u) const
    {
        return Saturate(std::int64_t{actMin.data} + SMulSIRes16(actRange.data, Full(u)));
    }
    // Clamped to 0 to 0xFFFF; no division for an empty range.
    unsigned int ActVal2UnitVal(int a) const
    {
        std::int64_t const offset = std::int64_t{a} - actMin.data;
        if (offset < 0)
            return 0;
        if (offset >= actRange.data)
            return 0xFFFF;
        return Unfull((offset << 16) / actRange.data);
    }
    // 0 to 0xFFFF onto 0 to actRange.
    int UnitRange2ActVal(unsigned int u) const { return SMulSIRes16(actRange.data, Full(u)); }
    unsigned int ActVal2UnitRange(int a) const
    {
        if (a < 0)
            return 0;
        if (a >= actRange.data)
            return 0xFFFF;
        return Unfull((std::int64_t{a} << 16) / actRange.data);
    }
    // 0 to 0xFFFF onto -actRange to +actRange, 0x8000 being 0.
    int UnitOffset2ActVal(unsigned int u) const
    {
        std::int64_t const range = actRange.data;
        return Saturate(((2 * range * Full(u)) >> 16) - range);
    }
    unsigned int ActVal2UnitOffset(int a) const
    {
        std::int64_t const range = actRange.data;
        if (a < -range)
            return 0;
        if (a >= range)
            return 0xFFFF;
        std::uint64_t const doubled = 2 * std::uint64_t{static_cast<std::uint32_t>(actRange.data)};
        return Unfull(static_cast<std::int64_t>((static_cast<std::uint64_t>(a + range) << 16) / doubled));
    }

    // A continuous value in decimal, with two places unless whole; the name
    // of the setting a discrete value selects, empty for no such setting.
    qor::text_base<wchar_t> ActVal2Str(ActVal value) const;
    // The value the text names from its read position: a number within the
    // scale, both ends included, or the index of the setting of exactly that
    // name; ActVal::invalid for anything else.
    int Str2ActVal(qor::text_base<wchar_t>& text) const;

    // The lowest id of a unit of exactly that name in the database's units;
    // 0xFFFFFFFF for none, or without a units array (logged).
    static unsigned int Name2Id(Comm::Database& database, wchar_t const* unitName);
    // The process's one schema of the units array, made on the first call.
    static Comm::SchemaRef GetSchema();

    // Brings the target's unit `id` up to the source's of the same id in the
    // target's selected session, as an extent-only change: a continuous unit
    // takes the source's scale and symbol, a discrete one gains the source's
    // settings, with the target's stored setting indexes renumbered where
    // settings move. False, reported, for a missing unit or array, a unit of
    // another name or type, or a renumbering that could not be made. Values
    // the target stores in a continuous unit keep their words on its new
    // scale, and so may stand for other actual values after the merge.
    static bool Merge(unsigned int id, Comm::Database& source, Comm::Database& target, Task::Progress& progress);
    // Adds the source's unit `id` to the target's selected session, with the
    // source's units below it down to the first the target holds or that
    // lies within the target's count; merges a unit the target holds. An id
    // that names no unit (above 254) has nothing to copy and succeeds.
    static bool Copy(unsigned int id, Comm::Database& source, Comm::Database& target, Task::Progress& progress);
    // Renumbers every stored index of unit `id`'s settings in the database
    // from its position in the old list to the first equal setting of the new
    // one, which must hold every old setting. False when an object that needs
    // a new index cannot be taken into the selected session.
    static bool UpdateSettings(unsigned int id, UnitSettings const& oldSettings, UnitSettings const& newSettings,
                               Comm::Database& database, Task::Progress& progress);
    // The parameters' pass of UpdateSettings, through the map from old to new index.
    static bool UpdateParameterSettings(unsigned int id, std::map<unsigned int, unsigned int> const& map,
                                        Comm::Database& database, Task::Progress& progress);
    // The bodies' pass of UpdateSettings, over the looks of the cue, scene
    // and palette bodies: a body whose look holds a value of the unit that
    // moves is rebuilt with its new index, any other left untouched. A hook
    // of this layer that programming/, which holds the bodies, fills when the
    // library loads; unfilled, no body is renumbered.
    static bool (*updateBodySettings)(unsigned int id, std::map<unsigned int, unsigned int> const& map,
                                      Comm::Database& database, Task::Progress& progress);

    // The registry's class forms of the unit's registration; archives of
    // version 3 and older hold entry 0 of the control data as three members
    // of their own, and no fade type.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);
    bool ConvertTo(void* out, xtti::type_reg const& type, unsigned int memberId) const;
    bool ConvertFrom(void const* value, xtti::type_reg const& type, unsigned int memberId);

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // The units of the current show; set and released with the show's array
    // pointers.
    static qor::counted_ref<Comm::Array> parray;

    qor::gstring name;
    UnitType type = UnitType::Continuous;
    UnitType fadeType = UnitType::Continuous;
    ActVal actMin;
    // Never negative: the top of the scale is actMin + actRange.
    ActVal actRange;
    qor::gstring symbol;
    UnitSettings settings;
    UnitControlDataVec controlDataVec;

private:
    // 0xFFFF is the full scale.
    static int Full(unsigned int u) { return u == 0xFFFF ? 0x10000 : static_cast<int>(u); }
    static unsigned int Unfull(std::int64_t q) { return q >= 0xFFFF ? 0xFFFF : static_cast<unsigned int>(q); }
    // A scale whose top lies beyond what an actual value holds ends there.
    static int Saturate(std::int64_t v)
    {
        return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
    }
    // The changes an archive of that version needs once read.
    void Upgrade(int version);
};

// The setting's name.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, UnitSetting const& setting);

// The schema of the units array: the built-in units, the whole array in one file.
class UnitSchema : public OneFileSchema {
public:
    UnitSchema();

    // Adds each built-in unit that is missing and brings the symbol of
    // "Degrees" up to date; false when the array is missing or an add fails.
    bool Initialize(Comm::Server& server) const override;
};

// "Unit" below "Lumadex".
Os::Log::Context const& UnitLogContext();

// Keeps this unit's registrations linked, and those of the values it uses.
void UnitLinkControl();

// The range's base in the unit; on a continuous unit, when the range is
// neither a single value nor empty, ">" and the end, then the unit's symbol.
qor::text_base<wchar_t> RangeToText(ActValRange const& range, Unit const& unit);
// Reads that form back, a base alone as a single value; false, changing
// nothing, for a text that names no value of the unit or whose end lies
// below its base.
bool RangeFromText(ActValRange& range, qor::text_base<wchar_t> const& text, Unit const& unit);

} // namespace Lumadex

XTTI_DECLARE(Lumadex::UnitType);
XTTI_DECLARE(Lumadex::UnitSetting);
XTTI_DECLARE(Lumadex::UnitSettings);
XTTI_DECLARE(Lumadex::UnitControlData);
XTTI_DECLARE(Lumadex::UnitControlDataVec);
XTTI_DECLARE(Lumadex::Unit);
