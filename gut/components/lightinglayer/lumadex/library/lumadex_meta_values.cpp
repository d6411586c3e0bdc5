/*
 * Resolves the function and unit ids held in value records to objects, and describes those records
 * to xtti. A record's inCurrentDatabase flag chooses where its id is looked up: in the current
 * show's array or in one supplied by the fixture library hook.
 */
#include "lightinglayer/lumadex/library/lumadex_meta_values.h"

#include "lightinglayer/lumadex/misc/lumadex_name_lookup.h"

namespace Lumadex {

// Null until other code installs it. Until then, library lookups go ahead with an empty array
// reference.
Comm::ArrayRef (*fixtureLibraryArray)(unsigned int arrayId) = nullptr;

namespace {

// The current show's array through its class's pointer, which is empty
// while no show is set, or the library's.
template <class T>
Comm::ConstObjectRef<T> ValueRecordObject(bool inCurrentDatabase, unsigned int id)
{
    if (inCurrentDatabase)
        return FindObject<T>(T::parray.get(), id);
    // The reference is held in a local so that it outlives the FindObject call, which receives
    // only a raw pointer.
    Comm::ArrayRef const array = fixtureLibraryArray ? fixtureLibraryArray(T::ArrayId) : Comm::ArrayRef();
    return FindObject<T>(array.get(), id);
}

} // namespace

} // namespace Lumadex

// Nothing is cached: each call looks the id up again, so the result follows whichever array is set
// at that moment.
Comm::ConstObjectRef<Lumadex::Function> FBFunction::GetFunction() const
{
    return Lumadex::ValueRecordObject<Lumadex::Function>(inCurrentDatabase, funcId);
}

Comm::ConstObjectRef<Lumadex::Unit> FBActValRange::GetUnit() const
{
    return Lumadex::ValueRecordObject<Lumadex::Unit>(inCurrentDatabase, unitId);
}

xtti::member_map const FBChannel::member_list =
    XTTI_MEMBERS(FBChannel, XTTI_MEMBER(chanNum, 22, 2265), XTTI_MEMBER(attachedChanNum, 22, 2266));
xtti::member_map const FBDmxRange::member_list =
    XTTI_MEMBERS(FBDmxRange, XTTI_MEMBER(field1, 22, 2165), XTTI_MEMBER(field2, 22, 2166),
                 XTTI_MEMBER(isNonAsserting, 18, 2268), XTTI_MEMBER(isDisallowed, 18, 2269));
// Only funcId is listed. The inCurrentDatabase flag that GetFunction depends on is not described
// to xtti here, and the same holds for FBActValRange below.
xtti::member_map const FBFunction::member_list = XTTI_MEMBERS(FBFunction, XTTI_MEMBER(funcId, 22, 2167));
xtti::member_map const FBFeature::member_list =
    XTTI_MEMBERS(FBFeature, XTTI_MEMBER(featureId, 22, 2168), XTTI_MEMBER(funcId, 22, 2255));
// Both ranges carry type code 1049, the one also used for actValRange in the definition's input
// rows.
xtti::member_map const FBActValRange::member_list =
    XTTI_MEMBERS(FBActValRange, XTTI_MEMBER(actValRange, 1049, 2169), XTTI_MEMBER(unitId, 22, 2256),
                 XTTI_MEMBER(offsetActValRange, 1049, 2270));
xtti::member_map const FBQualifier::member_list = XTTI_MEMBERS(FBQualifier, XTTI_MEMBER(qualifier, 1040, 2260));

XTTI_CLASS(FBChannel, FBChannel, 1026, "FBChannel", FBChannel::member_list, lifecycle, class_compare, class_text,
           single_field);
XTTI_CLASS(FBDmxRange, FBDmxRange, 1027, "FBDmxRange", FBDmxRange::member_list, lifecycle, class_compare, class_text,
           single_field);
XTTI_CLASS(FBFunction, FBFunction, 1028, "FBFunction", FBFunction::member_list, lifecycle, class_compare, class_text,
           single_field);
XTTI_CLASS(FBFeature, FBFeature, 1029, "FBFeature", FBFeature::member_list, lifecycle, class_compare, class_text,
           single_field);
XTTI_CLASS(FBActValRange, FBActValRange, 1030, "FBActValRange", FBActValRange::member_list, lifecycle, class_compare,
           class_text, single_field);
XTTI_CLASS(FBQualifier, FBQualifier, 1062, "FBQualifier", FBQualifier::member_list, lifecycle, class_compare,
           class_text, single_field);
