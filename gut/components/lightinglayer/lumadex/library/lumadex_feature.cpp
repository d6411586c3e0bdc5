/*
 * Gives Feature the deep copy that its owned range data calls for and describes features, their
 * actions and their ranges to the type registry. Copying and assignment both duplicate
 * pAbstractData through clone_object, so that a copy does not share its source's range. The member
 * lists refer to types by the codes that the registrations at the end assign, and a vector or
 * owning pointer has a code apart from its element's.
 */
#include "lightinglayer/lumadex/library/lumadex_feature.h"

#include "system/xtti/containers.h"
#include "system/xtti/owned_ptr.h"

namespace Lumadex {

// Each member is listed by hand, here and in the assignment; one left out here would silently
// start a copy with its default.
Feature::Feature(Feature const& other)
    : name(other.name), defaultValue(other.defaultValue), hideName(other.hideName), actions(other.actions),
      unitControlId(other.unitControlId), defaultPathId(other.defaultPathId),
      pAbstractData(xtti::clone_object(other.pAbstractData.get()))
{}

Feature& Feature::operator=(Feature const& other)
{
    if (this != &other) {
        name = other.name;
        defaultValue = other.defaultValue;
        hideName = other.hideName;
        actions = other.actions;
        unitControlId = other.unitControlId;
        defaultPathId = other.defaultPathId;
        // The clone is made before reset lets the old range data go.
        pAbstractData.reset(xtti::clone_object(other.pAbstractData.get()));
    }
    return *this;
}

// Touches only the name and the default value; actions, ids and range data stay as they were.
void Feature::Set(wchar_t const* featureName, unsigned int unitId, unsigned int value)
{
    name = featureName ? featureName : L"";
    defaultValue.Set(unitId, value);
}

xtti::member_map const FeatureAction::member_list =
    XTTI_MEMBERS(FeatureAction, XTTI_MEMBER(targetFuncId, 126, 123), XTTI_MEMBER(targetFeatureId, 163, 124),
                 XTTI_MEMBER(isNotTarget, 18, 125), XTTI_MEMBER(type, 206, 126), XTTI_MEMBER(setFeatureId, 163, 127));
xtti::member_map const AbstractFeatureData::member_list = XTTI_MEMBERS(
    AbstractFeatureData, XTTI_MEMBER(min, 202, 1618), XTTI_MEMBER(max, 202, 1619), XTTI_MEMBER(canWrap, 18, 1613));
// pAbstractData goes under 866, the owning pointer's code, not the 865 of the object it points to.
xtti::member_map const Feature::member_list =
    XTTI_MEMBERS(Feature, XTTI_MEMBER(name, 34, 128), XTTI_MEMBER(defaultValue, 202, 129),
                 XTTI_MEMBER(hideName, 18, 130), XTTI_MEMBER(actions, 208, 131), XTTI_MEMBER(unitControlId, 22, 1404),
                 XTTI_MEMBER(defaultPathId, 111, 1709), XTTI_MEMBER(pAbstractData, 866, 1614));

} // namespace Lumadex

using FeatureActionVector = qor::vector<Lumadex::FeatureAction>;
using FeatureVector = qor::vector<Lumadex::Feature>;

XTTI_ENUM(FeatureActionType, Lumadex::FeatureActionType, 206, "FeatureActionType", 0, 0, 0, L"Bump", L"Reset",
          L"Untouch", L"Goto");
XTTI_CLASS(FeatureAction, Lumadex::FeatureAction, 207, "FeatureAction", Lumadex::FeatureAction::member_list);
XTTI_VECTOR(qor_vectorTFeatureActionT, FeatureActionVector, 208, "qor::vector<FeatureAction>", 207);
XTTI_CLASS(AbstractFeatureData, Lumadex::AbstractFeatureData, 865, "AbstractFeatureData",
           Lumadex::AbstractFeatureData::member_list, heap);
XTTI_OWNED_PTR(qor_ptrTAbstractFeatureDataT, qor::ptr<Lumadex::AbstractFeatureData>, 866,
               "qor::ptr<AbstractFeatureData>");
XTTI_CLASS(Feature, Lumadex::Feature, 209, "Feature", Lumadex::Feature::member_list, lifecycle, class_compare,
           class_text);
XTTI_VECTOR(qor_vectorTFeatureT, FeatureVector, 210, "qor::vector<Feature>", 209);
