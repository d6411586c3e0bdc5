/*
 * Copies, resets and searches a fixture definition, tests its invalid setting combinations, and
 * registers the definition and its parts with xtti. The combination tests find an element by
 * function id in a linear search. Those that need a default value or a unit then resolve that id
 * through MetaFunction, so they depend on the current show. The definition's own lookups read just
 * its lists and need no show. The member maps and the registrations at the end refer to each other
 * by numeric type code, so the two have to change together.
 */
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_meta_lookup.h"
#include "system/xtti/archive.h"
#include "system/xtti/containers.h"

#include <algorithm>
#include <utility>

namespace Lumadex {

namespace {

constexpr unsigned int CyanFunc = 9;
constexpr unsigned int SlotUnit = 13;

// Returns the first match, or null when the list has none. The pointer goes straight into the
// list, so it is good only while that element stays there.
template <class List>
MetaSettingComboEl const* ElementOf(List const& list, unsigned int funcId)
{
    auto const it =
        std::find_if(list.begin(), list.end(), [funcId](MetaSettingComboEl const& e) { return e.funcId == funcId; });
    return it == list.end() ? nullptr : &*it;
}

} // namespace

// The feature has to match first: an element whose featureId is Every fails here unless the
// default feature carries that same id. isTouched plays no part in the answer.
bool MetaSettingComboEl::IsAtDefaultVal() const
{
    Comm::ConstObjectRef<Function> const function = MetaFunction(funcId);
    if (featureId != function->defaultFeature.id)
        return false;
    // An invalid range stands for any value and so includes the default. Otherwise only the
    // range's base is compared, and exactly: with a default of 0.5, a range that starts at 0.5
    // passes whatever its other end, and one that starts at 0.4 fails even if it spans 0.5.
    return actValRange.IsInvalid() || actValRange.baseOrVal.data == function->DefFeatureDefaultActVal();
}

bool MetaSettingComboEl::operator<(MetaSettingComboEl const& other) const
{
    // The comparison is reversed so that an ascending sort puts the larger number first: priority
    // 7 sorts before priority 3. Elements of equal priority count as equivalent, even for
    // different functions.
    return MetaFunction(funcId)->Priority() > MetaFunction(other.funcId)->Priority();
}

MetaSettingComboEl const* MetaSettingCombo::GetInvalidElement(unsigned int funcId) const
{
    return ElementOf(invalidSettings, funcId);
}

MetaSettingComboEl const* MetaSettingCombo::GetEscapeElement(unsigned int funcId) const
{
    return ElementOf(escapeSettings, funcId);
}

// Order does not matter, because each element is looked up by function id: functions {3, 9} match
// {9, 3} if their other fields agree. With the sizes equal, checking one direction is enough as
// long as a function appears once per list. Two empty lists are identical.
bool MetaSettingCombo::HasIdenticalInvalidSettings(MetaSettingCombo const& other) const
{
    if (invalidSettings.size() != other.invalidSettings.size())
        return false;
    return std::all_of(invalidSettings.begin(), invalidSettings.end(), [&other](MetaSettingComboEl const& mine) {
        MetaSettingComboEl const* const theirs = other.GetInvalidElement(mine.funcId);
        return theirs && theirs->featureId == mine.featureId && theirs->rangeId == mine.rangeId &&
               theirs->isTouched == mine.isTouched;
    });
}

bool MetaSettingCombo::HasInvalidSettingAtDefault(unsigned int funcId) const
{
    MetaSettingComboEl const* const element = GetInvalidElement(funcId);
    // The null test comes first, so a function outside the combination gives false without any
    // lookup in the show.
    return element && element->IsAtDefaultVal();
}

bool MetaSettingCombo::ContainsSlotElement() const
{
    // Examines the invalid settings alone, not the escape settings. The search stops at the first
    // hit, so a function the show lacks causes a throw only if it comes before that hit.
    return std::any_of(invalidSettings.begin(), invalidSettings.end(), [](MetaSettingComboEl const& e) {
        return MetaFunction(e.funcId)->FindFeature(e.featureId).GetUnitId() == SlotUnit;
    });
}

// Written out because the colour matcher has to be cloned, not shared. A field added to the class
// must be added here and in the assignment below, or copies silently lose it.
MetaType::MetaType(MetaType const& other)
    : ShowItem(other), name(other.name), manuId(other.manuId), productId(other.productId),
      zub2productId(other.zub2productId), configId(other.configId), firmwareId(other.firmwareId),
      revisionId(other.revisionId), author(other.author), dateModified(other.dateModified), notes(other.notes),
      status(other.status), dmxFootprint(other.dmxFootprint), metaPatchPoints(other.metaPatchPoints),
      outRecs(other.outRecs), unusedChans(other.unusedChans), dmxInputRows(other.dmxInputRows),
      protocols(other.protocols), outputs(other.outputs), personalityIDs(other.personalityIDs),
      metaParams(other.metaParams), invalidCombos(other.invalidCombos), metaDmxDrivers(other.metaDmxDrivers),
      colourMatcher(xtti::clone_object(other.colourMatcher.get())), warnings(other.warnings), errorText(other.errorText)
{}

MetaType& MetaType::operator=(MetaType const& other)
{
    if (this != &other) {
        // The full copy, with its cloned matcher, is made before anything in this object changes.
        // If making it throws, the target keeps its old contents. The larger members are then
        // moved out of the copy, which saves copying them twice.
        MetaType copy(other);
        ShowItem::operator=(copy);
        name = std::move(copy.name);
        manuId = copy.manuId;
        productId = copy.productId;
        zub2productId = copy.zub2productId;
        configId = copy.configId;
        firmwareId = copy.firmwareId;
        revisionId = copy.revisionId;
        author = std::move(copy.author);
        dateModified = std::move(copy.dateModified);
        notes = std::move(copy.notes);
        status = copy.status;
        dmxFootprint = copy.dmxFootprint;
        metaPatchPoints = std::move(copy.metaPatchPoints);
        outRecs = std::move(copy.outRecs);
        unusedChans = std::move(copy.unusedChans);
        dmxInputRows = std::move(copy.dmxInputRows);
        protocols = std::move(copy.protocols);
        outputs = copy.outputs;
        personalityIDs = std::move(copy.personalityIDs);
        metaParams = std::move(copy.metaParams);
        invalidCombos = std::move(copy.invalidCombos);
        metaDmxDrivers = std::move(copy.metaDmxDrivers);
        colourMatcher = copy.colourMatcher;
        warnings = std::move(copy.warnings);
        errorText = std::move(copy.errorText);
    }
    return *this;
}

// Author, date, notes, unused channels, input rows, protocols and outputs keep their values, as do
// warnings and errorText. On a used object the result therefore differs from a newly constructed
// one.
void MetaType::Clean()
{
    name.clear();
    manuId = NotSpecified;
    productId = NotSpecified;
    zub2productId = NotSpecified;
    configId = NotSpecified;
    firmwareId = 0;
    revisionId = NotSpecified;
    status = NoStatus;
    dmxFootprint = 0;
    metaPatchPoints.clear();
    outRecs.clear();
    personalityIDs.clear();
    metaParams.clear();
    invalidCombos.clear();
    metaDmxDrivers.clear();
    colourMatcher.reset();
}

void MetaType::AddWarning(qor::text_base<wchar_t> const& text) const
{
    qor::text_base<wchar_t> line(L"    Warning: ");
    line << text;
    line.newline();
    // Warnings accumulate, one line per call, until someone empties the string. The member is
    // mutable, which lets const methods report through here.
    warnings += line.c_str();
}

MetaParam const* MetaType::FindMetaParam(unsigned int funcId) const
{
    auto const it =
        std::find_if(metaParams.begin(), metaParams.end(), [funcId](MetaParam const& p) { return p.funcId == funcId; });
    return it == metaParams.end() ? nullptr : &*it;
}

MetaParam* MetaType::FindMetaParam(unsigned int funcId)
{
    // as_const selects the const overload; without it this method would call itself without end.
    // Casting the const away is valid because this object is not const here.
    return const_cast<MetaParam*>(std::as_const(*this).FindMetaParam(funcId));
}

// Searching before adding keeps one parameter per function id among those added this way. The
// function argument is used only when a new parameter has to be built.
MetaParam& MetaType::FindOrAddMetaParam(Function const& function, unsigned int funcId)
{
    if (MetaParam* const found = FindMetaParam(funcId))
        return *found;
    metaParams.push_back(MetaParam(function, funcId));
    return metaParams.back();
}

unsigned int MetaType::Channel2PatchPointIdx(unsigned short channel) const
{
    for (unsigned int i = 0; i < metaPatchPoints.size(); ++i) {
        MetaPatchPoint const& p = metaPatchPoints[i];
        // A point covers its start up to, but not including, start plus footprint: start 10 with
        // footprint 4 holds channels 10 to 13, and a footprint of 0 holds none. The sum is wider
        // than 16 bits, so 65530 + 10 gives 65540 and does not wrap round to 4.
        if (p.startChan <= channel && unsigned{p.startChan} + p.footprint > channel)
            return i;
    }
    return NoPatchPoint;
}

bool MetaType::NeedsColCalData() const
{
    // Reads the entered rows and not metaParams, so the answer is available before the definition
    // is processed. Functions that a row lists only in affectedFuncData are not considered.
    return std::any_of(dmxInputRows.begin(), dmxInputRows.end(),
                       [](MetaTypeDmxInputRow const& row) { return row.funcId == CyanFunc; });
}

xtti::member_map const MetaPatchPoint::member_list =
    XTTI_MEMBERS(MetaPatchPoint, XTTI_MEMBER(startChan, 20, 2224), XTTI_MEMBER(footprint, 20, 2225));
xtti::member_map const MetaSettingComboEl::member_list = XTTI_MEMBERS(
    MetaSettingComboEl, XTTI_MEMBER(funcId, 22, 2226), XTTI_MEMBER(isTouched, 18, 2227),
    XTTI_MEMBER(featureId, 22, 2228), XTTI_MEMBER(rangeId, 22, 2229), XTTI_MEMBER(actValRange, 1049, 2230));
xtti::member_map const MetaSettingCombo::member_list =
    XTTI_MEMBERS(MetaSettingCombo, XTTI_MEMBER(invalidSettings, 1050, 2231), XTTI_MEMBER(escapeSettings, 1050, 2232));
xtti::member_map const VirtualFuncAffectedData::member_list =
    XTTI_MEMBERS(VirtualFuncAffectedData, XTTI_MEMBER(funcId, 22, 3186), XTTI_MEMBER(featureId, 22, 3187),
                 XTTI_MEMBER(isWrap, 18, 3188));
// The first number of an entry is the type code of the field: 1050 and 1067 are the codes under
// which the two containers are registered further down.
xtti::member_map const MetaTypeDmxInputRow::member_list = XTTI_MEMBERS(
    MetaTypeDmxInputRow, XTTI_MEMBER(isVirtualFunc, 18, 2288), XTTI_MEMBER(funcId, 22, 2274),
    XTTI_MEMBER(featureId, 22, 2275), XTTI_MEMBER(isWildcardFeature, 18, 2276), XTTI_MEMBER(actValRange, 1049, 2277),
    XTTI_MEMBER(isWrap, 18, 2278), XTTI_MEMBER(isWildcardRange, 18, 2286), XTTI_MEMBER(outRecIdx, 20, 2273),
    XTTI_MEMBER(dmxFlags, 20, 2279), XTTI_MEMBER(dmxField1, 22, 2280), XTTI_MEMBER(dmxField2, 22, 2281),
    XTTI_MEMBER(dmxQualifier, 1040, 2283), XTTI_MEMBER(escapeSettings, 1050, 2284),
    XTTI_MEMBER(affectedFuncData, 1067, 2289));
// The compiled data, the colour matcher and both texts are left out on purpose, since they are not
// stored. A new field that has to be stored needs an entry here as well as in the copying code.
xtti::member_map const MetaType::member_list = XTTI_MEMBERS(
    MetaType, XTTI_MEMBER(name, 27, 2233), XTTI_MEMBER(manuId, 22, 2234), XTTI_MEMBER(productId, 22, 2235),
    XTTI_MEMBER(zub2productId, 22, 2236), XTTI_MEMBER(configId, 22, 2237), XTTI_MEMBER(firmwareId, 22, 2238),
    XTTI_MEMBER(revisionId, 22, 2239), XTTI_MEMBER(author, 27, 2240), XTTI_MEMBER(dateModified, 27, 2267),
    XTTI_MEMBER(notes, 27, 2241), XTTI_MEMBER(status, 828, 2242), XTTI_MEMBER(dmxFootprint, 22, 2262),
    XTTI_MEMBER(metaPatchPoints, 1053, 2243), XTTI_MEMBER(outRecs, 1054, 2244), XTTI_MEMBER(unusedChans, 487, 2245),
    XTTI_MEMBER(dmxInputRows, 1065, 2285), XTTI_MEMBER(protocols, 269, 3131), XTTI_MEMBER(outputs, 22, 3134),
    XTTI_MEMBER(personalityIDs, 1611, 3257), XTTI_BASE(ShowItem, ShowItem::TypeCode, 2248, L"ShowItem"));

// The body can be empty because the reference is what counts: a call from elsewhere makes the
// linker take this object file out of a static library, together with the definitions around it.
void MetaTypeLinkControl() {}

} // namespace Lumadex

XTTI_CLASS(MetaPatchPoint, Lumadex::MetaPatchPoint, 1045, "MetaPatchPoint", Lumadex::MetaPatchPoint::member_list,
           lifecycle, class_compare, class_text);
XTTI_CLASS(MetaSettingComboEl, Lumadex::MetaSettingComboEl, 1046, "MetaSettingComboEl",
           Lumadex::MetaSettingComboEl::member_list, lifecycle, class_compare, class_text);
// For a container the last number is the type code of its element, here 1046 for
// MetaSettingComboEl. It must equal the code in the element's own registration.
XTTI_STD_CONTAINER(qor_value_listTMetaSettingComboElT, Lumadex::MetaSettingComboEls, 1050,
                   "qor::value_list<MetaSettingComboEl>", 1046);
XTTI_CLASS(MetaSettingCombo, Lumadex::MetaSettingCombo, 1047, "MetaSettingCombo",
           Lumadex::MetaSettingCombo::member_list, lifecycle, class_compare, class_text);
XTTI_VECTOR(qor_vectorTVirtualFuncAffectedDataT, Lumadex::VirtualFuncAffectedDatas, 1067,
            "qor::vector<VirtualFuncAffectedData>", 1066);
XTTI_CLASS(VirtualFuncAffectedData, Lumadex::VirtualFuncAffectedData, 1066, "VirtualFuncAffectedData",
           Lumadex::VirtualFuncAffectedData::member_list, lifecycle, class_compare, class_text);
XTTI_CLASS(MetaTypeDmxInputRow, Lumadex::MetaTypeDmxInputRow, 1064, "MetaTypeDmxInputRow",
           Lumadex::MetaTypeDmxInputRow::member_list, lifecycle, class_compare, class_text);
XTTI_STD_CONTAINER(qor_value_listTMetaParamT, Lumadex::MetaParams, 1051, "qor::value_list<MetaParam>", 1044);
XTTI_STD_CONTAINER(qor_value_listTMetaSettingComboT, Lumadex::MetaSettingCombos, 1052,
                   "qor::value_list<MetaSettingCombo>", 1047);
XTTI_VECTOR(qor_vectorTMetaPatchPointT, Lumadex::MetaPatchPoints, 1053, "qor::vector<MetaPatchPoint>", 1045);
XTTI_VECTOR(qor_vectorTMetaDmxOutRecT, Lumadex::MetaDmxOutRecs, 1054, "qor::vector<MetaDmxOutRec>", 1038);
XTTI_VECTOR(qor_vectorTMetaTypeDmxInputRowT, Lumadex::MetaTypeDmxInputRows, 1065, "qor::vector<MetaTypeDmxInputRow>",
            1064);
XTTI_CLASS(MetaType, Lumadex::MetaType, 1048, "MetaType", Lumadex::MetaType::member_list, heap);
