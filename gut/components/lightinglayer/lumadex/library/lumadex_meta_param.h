#pragma once

#include "lightinglayer/lumadex/basics/lumadex_actval.h"
#include "lightinglayer/lumadex/library/lumadex_meta_dmx.h"
#include "lightinglayer/lumadex/library/lumadex_value_label.h"
#include "system/qorlib/value_list.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

namespace Lumadex {

class Function;
class MetaType;
class Unit;
class Parameter;

// One real-world range (or single value) of a definition's feature and the
// DMX entries that put the fixture into it.
class MetaParamRange {
public:
    static constexpr xtti::type_code TypeCode = 1042;
    static constexpr unsigned int NoDmxVal = 0xFFFFFFFF;
    static xtti::member_map const member_list;

    // The stored copy; null, changing nothing, when an exactly equal entry
    // is there.
    MetaDmxEntry* AddMetaDmxEntry(MetaDmxEntry const& entry);
    bool IsPresent(MetaDmxEntry const& entry) const;
    // The lowest first DMX value on the out record; NoDmxVal for none.
    unsigned int MinDmxVal(unsigned short outRecIdx) const;
    bool HasContinuousMetaDmxEntry(unsigned short outRecIdx) const;
    // Each invalid-combination entry takes the DMX values of the first
    // allowed entry on its out record, or a first value of 0 without one.
    void FillDisallowedMetaDmxEntries();

    unsigned GetTypeCode_private() const { return TypeCode; }

    ActValRange actValRange;
    qor::value_list<MetaDmxEntry> metaDmxEntries;
    bool isInInvalidCombo = false;
    // Of the entries in order of addition, neighbouring repeats collapsed.
    qor::value_list<unsigned short> outRecIdxs;
};

using MetaParamRanges = qor::vector<MetaParamRange>;

// One feature of a definition's parameter: its ranges, the span they cover
// and the entries that apply to every range.
class MetaParamFeature {
public:
    static constexpr xtti::type_code TypeCode = 1043;
    static constexpr unsigned int NoRange = 0xFFFFFFFF;
    static constexpr unsigned int AllRanges = 0xFFFFFFFF;
    static xtti::member_map const member_list;

    MetaParamFeature() = default;
    MetaParamFeature(unsigned int featureId, bool wraps) : genericFeatureId(featureId), canWrap(wraps) {}

    // Adds the range when it is new (with the wildcard entries when an entry
    // comes with it) and the entry, and widens the totals. Throws
    // qor::exception for a span whose end lies beyond the largest actual
    // value, changing nothing.
    void AddMetaParamRange(ActValRange range, MetaDmxEntry const* entry);
    // Into the wildcard range and every range; the stored copy, or null when
    // the wildcard range had it.
    MetaDmxEntry* AddWildcardMetaDmxEntry(MetaDmxEntry entry);
    unsigned int ActValRange2RangeId(ActValRange const& range) const;
    MetaParamRange* ActValRange2MetaParamRange(ActValRange const& range);
    // AllRanges flags every range; an index past the ranges none.
    void SetInvalidComboRangeFlag(unsigned int index);
    // Throws qor::exception when the feature has labels already.
    void AddStringMap(unsigned int funcId, qor::vector<ValueLabelLookup> labels);

    // Splits nested spans of the ranges and refuses overlaps; throws
    // qor::exception naming the function and the feature.
    void CheckRangeOverlaps(unsigned int funcId);
    // Cuts the ranges of a copy of a stored range at the ends of a span
    // inside it, its entries' DMX values cut at the same whole
    // percentages, then drops the stored range.
    void SplitMetaParamRange(MetaParamRange outer, ActValRange inner);
    // Checks, splits and sorts the ranges, completes the invalid-combination
    // entries and checks the default and the labels; soft faults are the
    // definition's warnings. Throws qor::exception on a hard fault.
    void CheckAndSort(unsigned int funcId, MetaType const& type);

    unsigned GetTypeCode_private() const { return TypeCode; }

    unsigned int genericFeatureId = 0xFFFFFFFF;
    MetaParamRanges metaParamRanges;
    ValueLabelLookups valueLabels;
    // Invalid: the library's default.
    ActVal defaultActVal{ActVal::invalid};
    ActVal offsetActVal{0};
    // Its range stays invalid.
    MetaParamRange wildcardRange;
    ActVal totalMin{ActVal::invalid};
    ActVal totalRange{ActVal::invalid};
    bool canWrap = false;
    bool needsVirtualScaling = false;

private:
    void SortByDmxValue();
    void SortByStart(Function const& function, int unitMin, int unitMax);
    void CheckDefault(Function const& function, bool discrete, MetaType const& type) const;
    void CheckStringMap(Function const& function, Unit const& unit) const;
};

using MetaParamFeatures = qor::value_list<MetaParamFeature>;

// One parameter of a definition: a library function as the fixture has it.
class MetaParam {
public:
    static constexpr xtti::type_code TypeCode = 1044;
    static constexpr unsigned int NoFeature = 0xFFFFFFFF;
    static constexpr unsigned int NoDriver = 0xFFFFFFFF;
    static xtti::member_map const member_list;

    MetaParam() = default;
    // Mutually exclusive with the functions the library function is.
    MetaParam(Function const& function, unsigned int id);

    bool IsMutexTo(unsigned int id) const;
    bool IsTwinedWith(unsigned int id) const;
    bool ContainsOutRecIdx(unsigned short outRecIdx) const;
    MetaParamFeature* GenericId2MetaParamFeature(unsigned int featureId);
    MetaParamFeature const* GenericId2MetaParamFeature(unsigned int featureId) const;
    // Created with the parameter's wildcard entries when missing; a false
    // `wraps` never clears the flag.
    MetaParamFeature& FindOrAddMetaParamFeature(unsigned int featureId, bool wraps);
    // For every feature and range, those to come included.
    void AddWildCardMetaDmxEntry(MetaDmxEntry& entry);
    // Relate both parameters. Throw qor::exception naming both functions
    // when they are one function or already related the other way, as
    // definitions from a library can make them.
    void AddMutexMetaParam(MetaParam& other);
    void AddTwinedMetaParam(MetaParam& other);
    void AddUnmutexFuncIds(MetaParam const& other);
    void RemoveMutexMetaParam(unsigned int id);

    // Lower library priority first. Throws when either function is missing
    // from the current show.
    bool operator<(MetaParam const& other) const;

    // Checks and sorts every feature, warns of a missing default feature,
    // sorts the features by id. Throws qor::exception on a hard fault.
    void CheckAndSort(MetaType const& type);
    // The feature's default actual value: the definition's, else the
    // library's when a range holds it, else the start of the first range.
    int GetFeatureDefaultActVal(unsigned int featureId) const;
    // The show parameter of this one; `type`'s parameters number the
    // exclusions. `result` is the caller's, null when this throws.
    void MakeLumadexParameter(MetaType const& type, Parameter*& result) const;

    unsigned GetTypeCode_private() const { return TypeCode; }

    unsigned int funcId = 0xFFFFFFFF;
    unsigned int dmxDriverId = NoDriver;
    // Ascending, each once.
    qor::value_list<unsigned short> outRecIdxs;
    MetaParamFeatures metaParamFeatures;
    qor::value_list<unsigned int> mutexFuncIds;
    // In order of twining.
    qor::value_list<unsigned int> twinedFuncIds;
    // Ascending, each once.
    qor::value_list<unsigned int> unmutexFuncIds;
    unsigned int defaultFeatureId = NoFeature;
    // Its wildcard range holds the entries of every feature.
    MetaParamFeature wildcardFeature;
    bool isVirtual = false;

    // Working flags of one compilation, never stored.
    bool hasNoOwnDriver = false;
    bool isInDmxDriver = false;
};

using MetaParams = qor::value_list<MetaParam>;

// Keeps this unit's registrations linked.
void MetaParamLinkControl();

} // namespace Lumadex

XTTI_DECLARE(qor::value_list<unsigned short>);
XTTI_DECLARE(qor::value_list<unsigned int>);
XTTI_DECLARE(qor::value_list<Lumadex::MetaDmxEntry>);
XTTI_DECLARE(Lumadex::MetaParamRange);
XTTI_DECLARE(Lumadex::MetaParamRanges);
XTTI_DECLARE(Lumadex::MetaParamFeature);
XTTI_DECLARE(Lumadex::MetaParamFeatures);
XTTI_DECLARE(Lumadex::MetaParam);
