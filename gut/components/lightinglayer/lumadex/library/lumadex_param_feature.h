#pragma once

#include "lightinglayer/lumadex/library/lumadex_unit_value.h"
#include "lightinglayer/lumadex/library/lumadex_value_label.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/os/oslog.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <cstdint>
#include <map>

class DataTreeIterator;
class RowBuffer;

namespace Comm {
class Database;
}

namespace Lumadex {

// A unit value's whole 16-bit data word, multiple bits included, held wide
// so that a range's end may lie past 65535.
using unitval = std::uint32_t;

// From an old setting index of a discrete unit to its new one.
using UnitRemap = std::map<unsigned int, unsigned int>;

// One range of a feature's unit values: unitMin to unitMin + unitRange, both
// ends included. Its position in the feature's list is its range id.
class ParamRange {
public:
    static constexpr xtti::type_code TypeCode = 249;

    static xtti::member_map const member_list;

    unitval Low() const { return unitMin.data; }
    unitval High() const { return unitval{unitMin.data} + unitRange.data; }
    // One comparison: below the start, the difference wraps past any width.
    bool Holds(unitval value) const { return value - Low() <= unitRange.data; }

    unsigned GetTypeCode_private() const { return TypeCode; }

    UnitMin unitMin;
    UnitRange unitRange;
    // Fixtures look in the type's combination table only for such a range.
    bool isInInvalidCombo = false;
};

using ParamRanges = qor::vector<ParamRange>;

// A fixture type's own description of how one feature of a parameter's
// function is driven: the ranges the fixture divides its unit values into,
// labels, default and span, the user's limits, offset and speed, and the
// curve and path the playback takes for it.
class ParamFeature {
public:
    static constexpr xtti::type_code TypeCode = 251;
    static constexpr unitval NoValue = 0xFFFFFFFF;
    // The crossfade path of a new feature, resolved when its parameter loads.
    static constexpr unsigned int PlaceholderPath = 1;

    static xtti::member_map const member_list;

    ParamFeature() = default;

    // The first range that holds the value, offset aside; 0xFFFFFFFF for none.
    ParamRangeId Val2RangeId(unitval value) const;
    // The value itself when a range shifted by the offset holds it, else the
    // nearest end of such a range, the earlier range on a tie. Left as the
    // caller set it without ranges or without an end within 0xFFFF.
    void CorrectValueToRange(unitval value, unitval& corrected) const;
    // The first value of the next (up) or previous range, cyclic; 0xFFFFFFFF,
    // logged, for a value in no range.
    unitval BumpRangeValue(unitval value, bool up) const;
    // Whether the first range is of one of the discrete units; false without ranges.
    bool IsDiscrete() const;

    // The first label that matches: its exact value when it has no width,
    // else its span. Empty for none.
    qor::gstring GetLabelForValue(unitval value) const;
    // The first value of every label, in label order.
    qor::vector<UnitValue> GetValuesWithLabels() const;
    bool LabelValuesExist() const { return !valueLabels.empty(); }

    // Replaces the placeholder path by the one that the function's status
    // (continuous features) or its feature (discrete ones) gives.
    void FixUpCrossfadePath(Comm::Database const& database, FuncId funcId, unsigned int featureIndex);

    // Whether a setting index that the map moves is held by a value member:
    // the default, limits and span start, each range's start, each label's.
    // Widths and speeds are no indexes.
    bool IsUnitMapped(UnitRemap const& map) const;
    // Rewrites each of those members that the map moves, keeping its
    // multiple; true when one changed.
    bool RemapUnits(UnitRemap const& map);

    // The lower and upper limits: the span's ends shifted down by the offset,
    // clamped to 0 to 65535.
    unitval LowerLimit() const;
    unitval UpperLimit() const;

    // The text form: bare values, the ranges first and nothing more without
    // ranges. Labels, virtual scaling and the crossfade path are not written.
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

    // Data-tree properties: a discrete feature offers none of them.
    void get_Min(DataTreeIterator& it, RowBuffer& row) const;
    void get_Max(DataTreeIterator& it, RowBuffer& row) const;
    void get_Offset(DataTreeIterator& it, RowBuffer& row) const;
    void get_MaxSpeed(DataTreeIterator& it, RowBuffer& row) const;
    void get_ConvCurveId(DataTreeIterator& it, RowBuffer& row) const;
    void get_CrossfadePathId(DataTreeIterator& it, RowBuffer& row) const;
    // The limits keep within the span and each other; an offset that would
    // leave the default outside the shifted limits is refused.
    void set_Min(DataTreeIterator& it, RowBuffer const& row);
    void set_Max(DataTreeIterator& it, RowBuffer const& row);
    void set_Offset(DataTreeIterator& it, RowBuffer const& row);
    void set_MaxSpeed(DataTreeIterator& it, RowBuffer const& row);
    void set_ConvCurveId(DataTreeIterator& it, RowBuffer const& row);
    void set_CrossfadePathId(DataTreeIterator& it, RowBuffer const& row);

    unsigned GetTypeCode_private() const { return TypeCode; }

    // Ranges of the parameter's features before this one: offset + range id
    // numbers the parameter's ranges across its features.
    unsigned int offset = 0;
    // Its unit id is the feature's unit.
    UnitValue defaultVal;
    ParamRanges paramRanges;
    UnitMin unitMin;
    UnitRange unitRange;
    bool canWrap = false;
    bool needsVirtualScaling = false;
    UnitValue minVal;
    UnitValue maxVal;
    UnitValue maxSpeed;
    ConvCurveId convCurveId;
    CrossfadePathId crossfadePathId{PlaceholderPath};
    UnitOffset offsetVal;
    ValueLabelLookups valueLabels;

private:
    // The getters' and the plain setters' common part.
    template <class T>
    void GetProperty(T const& member, DataTreeIterator& it, RowBuffer& row) const;
    template <class T>
    void SetProperty(T& member, DataTreeIterator& it, RowBuffer const& row);
};

using ParamFeatures = qor::vector<ParamFeature>;

// "ParamFeature" below "Lumadex".
Os::Log::Context const& ParamFeatureLogContext();

// Keeps this unit's registrations linked, and those of the labels.
void ParamFeatureLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ParamRange);
XTTI_DECLARE(Lumadex::ParamRanges);
XTTI_DECLARE(Lumadex::ParamFeature);
XTTI_DECLARE(Lumadex::ParamFeatures);
