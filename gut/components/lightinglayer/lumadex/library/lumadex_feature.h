#pragma once

#include "lightinglayer/lumadex/library/lumadex_unit_value.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/qorlib/ptr.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// What a feature's action does to its target.
enum class FeatureActionType : unsigned int {
    Bump = 0,
    Reset = 1,
    Untouch = 2,
    Goto = 3,
};

// An action that goes with a feature: a feature of another function that
// it addresses, and the feature it sets.
class FeatureAction {
public:
    static xtti::member_map const member_list;

    FeatureAction() = default;

    unsigned GetTypeCode_private() const { return 207; }

    FuncId targetFuncId;
    FeatureId targetFeatureId{0xFFFFFFFF};
    bool isNotTarget = false;
    FeatureActionType type = FeatureActionType::Bump;
    FeatureId setFeatureId{0xFFFFFFFF};
};

// The range of a feature's values on its unit's scale.
class AbstractFeatureData {
public:
    static xtti::member_map const member_list;

    AbstractFeatureData() = default;

    unsigned GetTypeCode_private() const { return 865; }

    UnitValue min;
    UnitValue max;
    bool canWrap = false;
};

// One named setting of a function: its unit is the unit of its default value.
// A copy holds its own duplicate of the range data.
class Feature {
public:
    static xtti::member_map const member_list;

    Feature() = default;
    Feature(Feature const& other);
    Feature& operator=(Feature const& other);
    ~Feature() = default;

    // A null name gives an empty one; the default value becomes valid.
    void Set(wchar_t const* featureName, unsigned int unitId, unsigned int value);
    // 0xFFFFFFFF when the default value has no unit.
    unsigned int GetUnitId() const { return defaultValue.GetUnitId(); }
    bool IsValid() const { return defaultValue.IsValid(); }

    unsigned GetTypeCode_private() const { return 209; }

    qor::gstring name;
    UnitValue defaultValue;
    bool hideName = false;
    qor::vector<FeatureAction> actions;
    // The entry of the unit's control data that shows this feature's values.
    unsigned int unitControlId = 0;
    CrossfadePathId defaultPathId{2};
    qor::ptr<AbstractFeatureData> pAbstractData;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::FeatureActionType);
XTTI_DECLARE(Lumadex::FeatureAction);
XTTI_DECLARE(qor::vector<Lumadex::FeatureAction>);
XTTI_DECLARE(Lumadex::AbstractFeatureData);
XTTI_DECLARE(qor::ptr<Lumadex::AbstractFeatureData>);
XTTI_DECLARE(Lumadex::Feature);
XTTI_DECLARE(qor::vector<Lumadex::Feature>);
