/*
 * Holds the behaviour of fixture-library functions and carries them from one database to another
 * together with what they refer to. Functions sit in one array under their id, and the add and
 * remove hooks keep the user kinds informed. A merge enters at database level, finds both arrays
 * and brings in related functions first. It then goes down to the array level, which either adds a
 * whole copy or appends the trailing features the target's function lacks. Default actual values
 * run parallel to the features but are not registered members, so their reader has a fallback
 * through the unit.
 */
#include "lightinglayer/lumadex/library/lumadex_function.h"

#include "lightinglayer/lumadex/library/lumadex_copy_report.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/library/lumadex_user_kind.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_name_lookup.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"
#include "system/qorlib/text.h"
#include "system/xtti/containers.h"
#include "system/xtti/owned_ptr.h"
#include "task/progress/NullProgress.h"

#include <QObject>

#include <algorithm>

namespace Lumadex {

namespace {

// The functions array: no functions of its own, the blank function's id
// reserved, the whole array in one file.
class FunctionSchema : public OneFileSchema {
public:
    FunctionSchema() : OneFileSchema(Function::ArrayId, L"functions")
    {
        SetArchiveSize(8192);
        // Last, so that the archive size is the one it sets.
        SetNoIdMapper();
    }

    bool Initialize(Comm::Server& server) const override;
};

// The array has to exist before an id can be reserved in it, so its absence ends the
// initialisation first. Either failure is logged as critical and returned as false.
bool FunctionSchema::Initialize(Comm::Server& server) const
{
    if (!server.GetArray(Function::ArrayId)) {
        OS_LOG(FunctionLogContext(), Os::Log::Critical, "Function array not found");
        return false;
    }
    return ReserveObjectId(server, Function::ArrayId, FuncId::BLANK, FunctionLogContext(), Os::Log::Critical,
                           "Cannot map FuncId::BLANK");
}

// Adds the id once, keeping the list ascending.
void AddSorted(std::vector<unsigned int>& ids, unsigned int id)
{
    // The lower bound is both the duplicate test and the insertion point. With 3 and 7 in the
    // list, adding 5 stops at 7 and gives 3, 5, 7; adding 7 stops at the equal entry and changes
    // nothing.
    auto const at = std::lower_bound(ids.begin(), ids.end(), id);
    if (at == ids.end() || *at != id)
        ids.insert(at, id);
}

} // namespace

Os::Log::Context const& FunctionLogContext()
{
    // Built on the first call, so the parent context is fetched then and not during this unit's
    // static initialisation.
    static Os::Log::Context const context("Function", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

qor::counted_ref<Comm::Array> Function::parray;

Function::Function(wchar_t const* functionName, Kind::Value functionKind, unsigned int defaultFeatureId,
                   unsigned int featureCount)
    : name(functionName), kind(functionKind), defaultFeature{defaultFeatureId}
{
    // A count of zero leaves the list empty. The default feature id is not checked against the
    // count; an id past the end is resolved later by FindFeature, which yields its empty feature.
    if (featureCount)
        features.resize_capacity(featureCount, Feature(), featureCount, true);
}

// Members are listed by hand because the group info has to be cloned: each function owns its own.
// A new member must be added here and in the assignment operator, or copies, including those made
// by a merge, silently lose it.
Function::Function(Function const& other)
    : ShowItem(other), name(other.name), kind(other.kind), familyName(other.familyName),
      hideFamilyName(other.hideFamilyName), subName(other.subName), priority(other.priority),
      sortingId(other.sortingId), defaultFeature(other.defaultFeature), associateFuncId(other.associateFuncId),
      multipleFuncId(other.multipleFuncId), features(other.features),
      pGroupInfo(xtti::clone_object(other.pGroupInfo.get())), mutexIds(other.mutexIds),
      featureDefaultActVals(other.featureDefaultActVals)
{}

Function& Function::operator=(Function const& other)
{
    if (this != &other) {
        // Everything is duplicated into a local first, so an exception while copying leaves this
        // object as it was. The local is discarded afterwards, which is why its contents can be
        // swapped or moved out.
        Function copy(other);
        ShowItem::operator=(copy);
        name.swap(copy.name);
        kind = copy.kind;
        familyName.swap(copy.familyName);
        hideFamilyName = copy.hideFamilyName;
        subName.swap(copy.subName);
        priority = copy.priority;
        sortingId = copy.sortingId;
        defaultFeature = copy.defaultFeature;
        associateFuncId = copy.associateFuncId;
        multipleFuncId = copy.multipleFuncId;
        features = std::move(copy.features);
        pGroupInfo = copy.pGroupInfo;
        mutexIds.swap(copy.mutexIds);
        featureDefaultActVals.swap(copy.featureDefaultActVals);
    }
    return *this;
}

void Function::Set(unsigned int associate, unsigned int multiple)
{
    associateFuncId = associate;
    multipleFuncId = multiple;
}

void Function::Set(qor::gstring const& functionName, unsigned int functionKind, unsigned int associate,
                   unsigned int multiple)
{
    name = functionName;
    kind = Kind(functionKind);
    Set(associate, multiple);
}

// Both lists grow together, so that a value's position is its feature's index. This pairing holds
// only while every feature comes in through here; features made by the constructor or appended by
// a merge get no entry in the second list.
void Function::AddFeature(Feature const& feature, int defaultActVal)
{
    features.push_back(feature);
    featureDefaultActVals.push_back(defaultActVal);
}

void Function::AddMutexFunc(unsigned int thisId, Function& other, unsigned int otherId)
{
    // The test runs in both directions because the tie may be recorded on one side only. If this
    // function has associate 9, then 9 is refused as the other id; if the other function names
    // this one as its associate or multiple, it is refused too.
    if (thisId == otherId || otherId == associateFuncId || otherId == multipleFuncId ||
        thisId == other.associateFuncId || thisId == other.multipleFuncId) {
        OS_LOG(FunctionLogContext(), Os::Log::Error,
               "Bad mutex function " << other.name.c_str() << " in function " << name.c_str());
        return;
    }
    // Exclusion is kept symmetrical by entering each id in the other's list. Repeating the call
    // changes nothing, as an id already present is not added again.
    AddSorted(mutexIds, otherId);
    AddSorted(other.mutexIds, thisId);
}

Feature const& Function::FindFeature(unsigned int index) const
{
    // One static object serves as the answer for every bad index, so the returned reference stays
    // valid. A reference to a real feature points into the list and should not be kept across an
    // append.
    static Feature const empty;
    return index < features.size() ? features[index] : empty;
}

unsigned int Function::FindFeatureId(wchar_t const* featureName) const
{
    // A null name is searched for as an empty one, so it can match a feature without a name.
    wchar_t const* const wanted = featureName ? featureName : L"";
    for (unsigned int i = 0; i < features.size(); ++i)
        if (qor::text_utils<wchar_t>::compareiw(features[i].name.c_str(), wanted) == 0)
            return i;
    return NoFeature;
}

// The index checks come first because the list is then accessed directly. Two features that both
// have no unit share the same unit id and therefore compare as equal.
bool Function::CompareFeatureUnits(unsigned int first, unsigned int second) const
{
    return FeatureIsValid(first) && FeatureIsValid(second) &&
           features[first].GetUnitId() == features[second].GetUnitId();
}

// False also covers a bad index, a missing units array and a unit the database lacks, so it does
// not prove that the unit is continuous. Only the missing array is logged.
bool Function::IsFeatureDiscrete(unsigned int index, Comm::Database const& database) const
{
    if (!FeatureIsValid(index))
        return false;
    Comm::ArrayRef const units = database.GetArray(Unit::ArrayId);
    if (!units) {
        OS_LOG(FunctionLogContext(), Os::Log::Error, "Units array not found");
        return false;
    }
    Comm::ConstObjectRef<Unit> const unit(units->GetObject(features[index].GetUnitId(), throw_off));
    return unit && unit->IsDiscrete();
}

int Function::DefFeatureDefaultActVal() const
{
    // The given value wins whenever the list reaches the default feature's index. With values 0
    // and 100 and default feature 1, the size 2 exceeds 1 and the result is 100; with default
    // feature 2 it does not, and the value is converted through the unit instead.
    if (featureDefaultActVals.size() > defaultFeature.id)
        return featureDefaultActVals[defaultFeature.id];
    Feature const& feature = FindFeature(defaultFeature.id);
    // Looked up in the current show, whose units every show function's values use.
    Comm::ArrayRef const units = Unit::parray;
    if (!units || !feature.defaultValue.IsValid())
        return 0;
    Comm::ConstObjectRef<Unit> const unit(units->GetObject(feature.GetUnitId(), throw_off));
    return unit ? unit->UnitVal2ActVal(feature.defaultValue.data) : 0;
}

// The kind is read at the time of the call, here and in OnRemove. Changing it while the function
// is in the array would make the removal address a different kind from the one the addition did.
void Function::OnAdd(Comm::EditSession& session, unsigned int id) const
{
    UserKind::TrackFunction(session, id, kind, true);
}

void Function::OnRemove(Comm::EditSession& session, unsigned int id) const
{
    UserKind::TrackFunction(session, id, kind, false);
}

unsigned int Function::Name2Id(Comm::Database const& database, wchar_t const* functionName)
{
    return FirstIdNamed<Function>(database, ArrayId, functionName, FunctionLogContext(), "Function array not found");
}

// The local static is initialised once, even with concurrent first calls, and its reference keeps
// the schema alive for later callers.
Comm::SchemaRef Function::GetSchema()
{
    static Comm::SchemaRef const schema(new FunctionSchema);
    return schema;
}

namespace {

Comm::ConstObjectRef<Function> FindFunction(Comm::ArrayRef const& functions, unsigned int id)
{
    // With throw_off an unknown id gives an empty reference instead of an exception, so callers
    // have to test the result.
    return Comm::ConstObjectRef<Function>(functions->get_edit(id, throw_off));
}

void ReportMissingSourceFunction(Task::Progress& progress, unsigned int id, Comm::Database const& source)
{
    ReportCopyFailure(
        progress, FunctionLogContext(),
        QObject::tr("Function object for ID %1 not found in source database %2").arg(id).arg(DatabaseName(source)));
}

// A function the source's function depends on, merged first when the
// target lacks it.
bool MergeDependency(unsigned int id, Comm::ArrayRef& from, Comm::ArrayRef& to, Comm::Database& source,
                     Comm::Database& target, Task::Progress& progress)
{
    // No dependency, or one the target already holds, counts as success; a held one is not merged
    // again.
    if (id == Function::NoFunction || FindFunction(to, id))
        return true;
    // This is the array-level merge, which follows no dependencies. Two functions naming each
    // other as buddies therefore cannot recurse endlessly, but an associate's own associate is not
    // brought along either.
    return Function::Merge(id, from, to, source, target, progress);
}

} // namespace

bool Function::Merge(unsigned int id, Comm::Database& source, Comm::Database& target, Task::Progress& progress)
{
    // Cancelling returns false without reporting a failure, so the result alone does not tell a
    // cancelled merge from a failed one.
    if (progress.IsCancelled())
        return false;
    Comm::ArrayRef from = source.GetArray(ArrayId);
    if (!from) {
        ReportCopyFailure(progress, FunctionLogContext(),
                          QObject::tr("Function array not found in source database %1").arg(DatabaseName(source)));
        return false;
    }
    Comm::ArrayRef to = target.GetArray(ArrayId);
    if (!to) {
        ReportCopyFailure(progress, FunctionLogContext(),
                          QObject::tr("Function array not found in target database %1").arg(DatabaseName(target)));
        return false;
    }
    Comm::ConstObjectRef<Function> const function = FindFunction(from, id);
    if (!function) {
        ReportMissingSourceFunction(progress, id, source);
        return false;
    }
    // Related functions are brought in only while an edit session is selected for the target. They
    // go first, so they are present before the function that refers to them, and a failure among
    // them stops the merge before that function is touched. Only the associate and the group buddy
    // are followed, not the multiple function or the mutex list.
    if (Comm::EditSession::GetSelected(target)) {
        if (!MergeDependency(function->associateFuncId, from, to, source, target, progress))
            return false;
        if (function->pGroupInfo && !MergeDependency(function->pGroupInfo->buddyId, from, to, source, target, progress))
            return false;
    }
    return Merge(id, from, to, source, target, progress);
}

bool Function::Merge(unsigned int id, Comm::ArrayRef& sourceArray, Comm::ArrayRef& targetArray, Comm::Database& source,
                     Comm::Database& target, Task::Progress& progress)
{
    if (progress.IsCancelled())
        return false;
    Comm::ConstObjectRef<Function> const function = FindFunction(sourceArray, id);
    if (!function) {
        ReportMissingSourceFunction(progress, id, source);
        return false;
    }
    Comm::ConstObjectRef<Function> const held = FindFunction(targetArray, id);
    if (!held) {
        ReportCopyStep(progress, QObject::tr("Copying Function %1").arg(ReportText(function->name)));
        // The copy is added under the source's id, because other functions refer to it by that id.
        Comm::object_reference at;
        at.id = id;
        if (!targetArray->multi_add(at, Comm::ObjectRef<Comm::Object>(new Function(*function)), throw_off)) {
            ReportCopyFailure(progress, FunctionLogContext(),
                              QObject::tr("Add of new Function %1 to target database %2")
                                  .arg(ReportText(function->name))
                                  .arg(DatabaseName(target)));
            return false;
        }
        // The units follow once the function is in the target. If one fails, the result is false
        // but the function added above is not taken out here. The caller's progress is not passed
        // on, so these copies neither appear in it nor see its cancellation.
        for (Feature const& feature : function->features)
            if (!Unit::Copy(feature.GetUnitId(), source, target, Task::NullProgress))
                return false;
        OS_LOG(FunctionLogContext(), Os::Log::Debug,
               "Added function " << function->name.c_str() << " from source database " << source.GetName().c_str()
                                 << " to target database " << target.GetName().c_str() << " with object ID " << id);
        return true;
    }

    ReportCopyStep(progress, QObject::tr("Merging Function %1").arg(ReportText(function->name)));
    OS_LOG(FunctionLogContext(), Os::Log::Debug,
           "Function " << function->name.c_str() << " found in taget database " << target.GetName().c_str() << " as "
                       << held->name.c_str());
    // Features are matched by position: only those both sides have share a unit.
    std::size_t const ours = held->features.size();
    std::size_t const theirs = function->features.size();
    // With 2 features in the target and 3 in the source, this loop merges the units of features 0
    // and 1, and the loop further down appends feature 2. The unit id is taken from the target's
    // feature and used for both databases.
    for (std::size_t j = 0; j < ours && j < theirs; ++j) {
        Feature const& feature = held->features[j];
        if (feature.GetUnitId() == Unit::NoUnit)
            continue;
        ReportCopyStep(progress, QObject::tr("Updating Feature %1").arg(ReportText(feature.name)));
        OS_LOG(FunctionLogContext(), Os::Log::Debug, "Merging unit of feature " << feature.name.c_str());
        if (!Unit::Merge(feature.GetUnitId(), source, target, progress))
            return false;
    }
    // Leaving here when nothing is to be appended avoids opening the target's function for
    // modification. Surplus features on the target's side are kept.
    if (theirs <= ours)
        return true;
    // The reference found earlier is read-only, so the change needs a modifiable object obtained
    // through the edit iterator, which can be refused.
    Comm::EditIterator<Function> editable(targetArray, id);
    Comm::ObjectRef<Function> changed = editable.get_multi_mod();
    if (!changed) {
        ReportCopyFailure(progress, FunctionLogContext(),
                          QObject::tr("Function object for ID %1 cannot be changed in target database %2")
                              .arg(id)
                              .arg(DatabaseName(target)));
        return false;
    }
    // The start index was taken before the first append, so the growing list does not shift it.
    // Features are appended in source order and keep the index they have there, by which they are
    // addressed.
    for (std::size_t i = ours; i < theirs; ++i) {
        Feature const& feature = function->features[i];
        ReportCopyStep(progress, QObject::tr("Adding Feature %1").arg(ReportText(feature.name)));
        OS_LOG(FunctionLogContext(), Os::Log::Debug,
               "Adding feature " << feature.name.c_str() << " to function " << changed->name.c_str());
        // Appended directly and not through AddFeature, since the source's default actual values
        // are not carried over in this case. A default feature without such a value is converted
        // through its unit.
        changed->features.push_back(feature);
        if (!Unit::Copy(feature.GetUnitId(), source, target, progress))
            return false;
    }
    return true;
}

// The empty body is enough: a reference to this symbol makes the linker take in the object file,
// and the type registrations at its end with it.
void FunctionLinkControl() {}

// The second argument must agree with the code the member's type is registered under below, as 211
// does for the group type.
xtti::member_map const FunctionGroupInfo::member_list = XTTI_MEMBERS(
    FunctionGroupInfo, XTTI_MEMBER(type, 211, 132), XTTI_MEMBER(buddyId, 126, 133), XTTI_MEMBER(isMaster, 18, 134));
// The mutex list and the default actual values are left out, so a new function filled through this
// map has neither until they are set again at run time. The group pointer's 213 matches its
// registration below.
xtti::member_map const Function::member_list = XTTI_MEMBERS(
    Function, XTTI_MEMBER(name, 34, 135), XTTI_MEMBER(kind, 189, 136), XTTI_MEMBER(familyName, 34, 1031),
    XTTI_MEMBER(hideFamilyName, 18, 1033), XTTI_MEMBER(subName, 34, 1032), XTTI_MEMBER(priority, 20, 137),
    XTTI_MEMBER(sortingId, 22, 1034), XTTI_MEMBER(defaultFeature, 163, 138), XTTI_MEMBER(associateFuncId, 126, 139),
    XTTI_MEMBER(multipleFuncId, 126, 140), XTTI_MEMBER(features, 210, 141), XTTI_MEMBER(pGroupInfo, 213, 142),
    XTTI_BASE(ShowItem, ShowItem::TypeCode, 143, L"ShowItem"));

} // namespace Lumadex

// The names stand in the order of the enumerators' values, 0 to 3, so a new enumerator needs its
// name at the same position.
XTTI_ENUM(FunctionGroupType, Lumadex::FunctionGroupType, 211, "FunctionGroupType", 0, 0, 0, L"FunctionGroupType_NONE",
          L"FunctionGroupType_SELECTSPINOFFSET", L"FunctionGroupType_SPLIT", L"FunctionGroupType_MODAL");
// The code 212 has to equal the one FunctionGroupInfo returns from GetTypeCode_private.
XTTI_CLASS(FunctionGroupInfo, Lumadex::FunctionGroupInfo, 212, "FunctionGroupInfo",
           Lumadex::FunctionGroupInfo::member_list, heap);
XTTI_OWNED_PTR(qor_ptrTFunctionGroupInfoT, qor::ptr<Lumadex::FunctionGroupInfo>, 213, "qor::ptr<FunctionGroupInfo>");
// The code 214 is repeated from Function::TypeCode, and the two have to change together.
XTTI_CLASS(Function, Lumadex::Function, 214, "Function", Lumadex::Function::member_list, heap);
