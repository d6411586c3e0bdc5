/*
 * Ties a fixture type's parameters to the functions they serve: picks a default feature, copies
 * parameters between databases, completes them after loading and registers the classes with the
 * xtti registry. A parameter holds just its function's id, so names, default features and searches
 * by function go through the current show's arrays, while copying and loading work on the
 * databases handed to them. Copying merges the function into the target, extends the copy's
 * feature list to that function's, then adds the copy. Loading reads the members first, then fills
 * in what depends on the database: crossfade paths, and the function id of older shared entries.
 */
#include "lightinglayer/lumadex/library/lumadex_parameter.h"

#include "lightinglayer/lumadex/library/lumadex_copy_report.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_text.h"
#include "system/xtti/containers.h"
#include "task/progress/Progress.h"

#include <QObject>

namespace Lumadex {

namespace {

// The function of that id in the current show, quietly.
Comm::ConstObjectRef<Function> CurrentFunction(unsigned int functionId)
{
    // Without a show the array pointer is null and an empty reference comes back, as for an
    // unknown id, so callers have one null test to make.
    Comm::ArrayRef const functions = Function::parray;
    return functions ? Comm::ConstObjectRef<Function>(functions->GetObject(functionId, throw_off))
                     : Comm::ConstObjectRef<Function>();
}

// The two overloads let FindByFunction walk both list types: an owned entry converts to its id, a
// shared one carries it as a member.
unsigned int ParamIdOf(OwnedParamId const& entry)
{
    return entry;
}

unsigned int ParamIdOf(SharedParamId const& entry)
{
    return entry.paramId;
}

// The first entry whose parameter in the current show serves the function.
template <class It>
It FindByFunction(It first, It last, unsigned int functionId)
{
    Comm::ArrayRef const parameters = Parameter::parray;
    if (!parameters)
        return last;
    // Linear, with one object lookup per entry. An id without an object is passed over, so a stale
    // entry doesn't end the search.
    for (; first != last; ++first) {
        Comm::ConstObjectRef<Parameter> const parameter(parameters->GetObject(ParamIdOf(*first), throw_off));
        if (parameter && parameter->funcId == functionId)
            return first;
    }
    return last;
}

} // namespace

Os::Log::Context const& ParameterLogContext()
{
    // Made on the first call, so the parent context is fetched then and not during static
    // initialisation.
    static Os::Log::Context const context("Parameter", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

qor::counted_ref<Comm::Array> Parameter::parray;

Comm::SchemaRef Parameter::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema(ArrayId);
    return schema;
}

qor::gstring Parameter::GetName() const
{
    Comm::ConstObjectRef<Function> const function = CurrentFunction(funcId);
    return function ? function->GetName() : qor::gstring(L"(Unknown)");
}

// The size test must come first, since it guards the index; NoFeature fails it like any index past
// the end. A feature that CreateFeatures appended exists but has no ranges, so it does not count
// until it gets some.
bool Parameter::IsUsable(unsigned int featureId) const
{
    return featureId < paramFeatures.size() && !paramFeatures[featureId].paramRanges.empty();
}

unsigned int Parameter::GetDefaultFeatureId() const
{
    // Answered here before the function is looked up, which the common case then doesn't need.
    if (defaultFeatureId != NoFeature && IsUsable(defaultFeatureId))
        return defaultFeatureId;
    // The temporary reference lives until the call has returned, so the raw pointer stays valid
    // for the whole search.
    return GetDefaultFeatureId(CurrentFunction(funcId).get());
}

// Example: features 0 to 2 of which only 2 has ranges, own default 4, function default 0. Index 4
// is out of range, 0 has no ranges, and the loop returns 2. With an own default of 2 the first
// test returns at once, even for a null function.
unsigned int Parameter::GetDefaultFeatureId(Function const* function) const
{
    if (defaultFeatureId != NoFeature && IsUsable(defaultFeatureId))
        return defaultFeatureId;
    Os::Log::Context const& log = ParameterLogContext();
    if (!function) {
        OS_LOG(log, Os::Log::Error,
               "Function for ID " << static_cast<unsigned int>(funcId) << " not found in database");
        return NoFeature;
    }
    // Read only by the lines that are written: no copy of the name for them.
    qor::gstring const& name = function->name;
    if (defaultFeatureId != NoFeature)
        OS_LOG(log, Os::Log::Debug,
               "Default feature ID " << defaultFeatureId << " for parameter instance of function " << name.c_str()
                                     << " does not reference a valid ParamFeature");
    unsigned int const functionDefault = function->defaultFeature.id;
    // A function that names no default settles the question: NoFeature is returned as it is, and
    // the search for a first usable feature is not made.
    if (functionDefault == NoFeature || IsUsable(functionDefault)) {
        OS_LOG(log, Os::Log::Debug, "Using default feature ID " << functionDefault << " of function " << name.c_str());
        return functionDefault;
    }
    // The loop below would find nothing in an empty list either; the separate test gives this case
    // its own message.
    if (paramFeatures.empty()) {
        OS_LOG(log, Os::Log::Error, "Parameter instance of function " << name.c_str() << " has no ParamFeatures");
        return NoFeature;
    }
    for (unsigned int i = 0; i < paramFeatures.size(); ++i) {
        if (IsUsable(i)) {
            OS_LOG(log, Os::Log::Debug,
                   "Located valid ParamFeature at ID " << i << " for parameter instance of function " << name.c_str());
            return i;
        }
    }
    OS_LOG(log, Os::Log::Error,
           "Parameter instance of function " << name.c_str() << " has no ParamFeatures with ParamRanges");
    return NoFeature;
}

// Looks the function up in the given database and not through Function::parray, because Copy calls
// it for a target that need not be the current show.
bool Parameter::CreateFeatures(Comm::Database& database)
{
    Os::Log::Context const& log = ParameterLogContext();
    Comm::ArrayRef const functions = database.GetArray(Function::ArrayId);
    if (!functions) {
        OS_LOG(log, Os::Log::Error, "Function array not found in database");
        return false;
    }
    Comm::ConstObjectRef<Function> const function(functions->get_edit(funcId, throw_off));
    if (!function) {
        OS_LOG(log, Os::Log::Error, "Function not found for Parameter");
        return false;
    }
    unsigned int const wanted = function->features.size();
    // The list only grows: features beyond the function's count are kept, and a second call
    // changes nothing.
    if (paramFeatures.size() >= wanted) {
        OS_LOG(log, Os::Log::Debug, "All features present for parameter");
        return true;
    }
    // Existing entries keep their index, which is the function's feature index. With one feature
    // present and three wanted, default ones are added at 1 and 2, both without ranges.
    paramFeatures.resize_capacity(wanted, ParamFeature(), wanted, true);
    return true;
}

OwnedParamIds Parameter::Copy(OwnedParamIds const& ids, Comm::Database& source, Comm::Database& target,
                              Task::Progress& progress)
{
    // This function tests for cancellation only on entry; afterwards the progress object is handed
    // on to the merge of each function.
    if (progress.IsCancelled())
        return {};
    Os::Log::Context const& log = ParameterLogContext();
    Comm::ArrayRef const from = source.GetArray(ArrayId);
    if (!from) {
        ReportCopyFailure(progress, log,
                          QObject::tr("Parameter array not found in source database %1").arg(DatabaseName(source)));
        return {};
    }
    Comm::ArrayRef const to = target.GetArray(ArrayId);
    if (!to) {
        ReportCopyFailure(progress, log,
                          QObject::tr("Parameter array not found in target database %1").arg(DatabaseName(target)));
        return {};
    }
    Comm::ObjectMap paramMap;
    // Indexing creates the key with an empty value for GetObjects to fill. A repeated id gives one
    // key, so it is fetched once, though the loop below copies it each time it is listed.
    for (OwnedParamId const& id : ids)
        paramMap[id];
    // An empty list skips the fetch and ends in an empty result without a report, so the result
    // alone does not tell it from a failure.
    if (!paramMap.empty() && !from->GetObjects(paramMap, throw_off)) {
        ReportCopyFailure(progress, log,
                          QObject::tr("Parameter objects not found in source database %1").arg(DatabaseName(source)));
        return {};
    }

    OwnedParamIds copied;
    for (OwnedParamId const& id : ids) {
        auto const itMap = paramMap.find(id);
        // Each id was made a key above, so a miss would mean that the map lost one during the
        // fetch.
        Trap(itMap == paramMap.end());
        Comm::ConstObjectRef<Parameter> const parameter(itMap->second);
        if (!parameter) {
            ReportCopyFailure(progress, log,
                              QObject::tr("Parameter object for ID %1 not found in source database %2")
                                  .arg(static_cast<unsigned int>(id))
                                  .arg(DatabaseName(source)));
            return {};
        }
        ReportCopyStep(progress, QObject::tr("Copying parameter %1").arg(ReportText(parameter->GetName())));
        // Has to come before CreateFeatures: the copy keeps its funcId, and CreateFeatures looks
        // for that id in the target.
        if (!Function::Merge(parameter->funcId, source, target, progress))
            return {};
        auto* copy = new Parameter(*parameter);
        // The reference takes the new object before the next step can return early; the raw
        // pointer remains only to reach Parameter's own members.
        Comm::ObjectRef<Comm::Object> const added(copy);
        // The target's function may have more features than the source parameter, so the list is
        // extended before the object is added.
        if (!copy->CreateFeatures(target))
            return {};
        Comm::object_reference at;
        // Fills in the reference whose id becomes the copy's entry in the result; the source id is
        // not reused there.
        if (!to->multi_add(at, added, throw_off)) {
            ReportCopyFailure(
                progress, log,
                QObject::tr("Add of new Parameter  to target database %1 failed").arg(DatabaseName(target)));
            return {};
        }
        copied.push_back(OwnedParamId(at.id));
        OS_LOG(log, Os::Log::Debug,
               "Added parameter "
                   << " from source database " << source.GetName().c_str() << " to target database "
                   << target.GetName().c_str() << " with object ID " << at.id);
    }
    return copied;
}

void Parameter::save(qor::ostream& s) const
{
    xtti::save_class(s, this, xtti::TypeReg(TypeCode));
}

void Parameter::load(qor::istream& s)
{
    xtti::load_class(s, this, xtti::TypeReg(TypeCode));
    // Must follow the read, since it needs both the features and funcId.
    FixUpCrossfadePaths(s);
}

void Parameter::save_text(qor::file_ostream& s) const
{
    xtti::save_class_text(s, this, xtti::TypeReg(TypeCode));
}

void Parameter::load_text(qor::file_istream& s)
{
    xtti::load_class_text(s, this, xtti::TypeReg(TypeCode));
    // A text without features skips the fix-up, and with it the error for a missing database
    // context.
    if (!paramFeatures.empty())
        FixUpCrossfadePaths(s);
}

void Parameter::FixUpCrossfadePaths(qor::istream& s)
{
    // Plain streams carry run-time values between nodes of one show.
    if (!s.m_tagged)
        return;
    // The context comes untyped, so whoever opens a tagged stream must have set entry 0 to a
    // Comm::Database or left it null.
    auto const* database = static_cast<Comm::Database const*>(s.ReadContext(0));
    if (!database) {
        OS_LOG(ParameterLogContext(), Os::Log::Error, "No database context for stream");
        return;
    }
    // The position in the list is passed as the function's feature index, so the entries must be
    // in the function's feature order.
    for (unsigned int i = 0; i < paramFeatures.size(); ++i)
        paramFeatures[i].FixUpCrossfadePath(*database, funcId, i);
}

OwnedParamIds::iterator OwnedParamIds::Find(unsigned int functionId)
{
    return FindByFunction(begin(), end(), functionId);
}

OwnedParamIds::const_iterator OwnedParamIds::Find(unsigned int functionId) const
{
    return FindByFunction(begin(), end(), functionId);
}

void SharedParamId::save(qor::ostream& s) const
{
    xtti::save_class(s, this, xtti::TypeReg(TypeCode));
}

void SharedParamId::load(qor::istream& s)
{
    xtti::load_class(s, this, xtti::TypeReg(TypeCode));
    Upgrade(s);
}

void SharedParamId::save_text(qor::file_ostream& s) const
{
    xtti::save_class_text(s, this, xtti::TypeReg(TypeCode));
}

void SharedParamId::load_text(qor::file_istream& s)
{
    xtti::load_class_text(s, this, xtti::TypeReg(TypeCode));
    Upgrade(s);
}

// The version is compared as unsigned: 2 goes on to the lookup, 3 returns, and -1 becomes
// 4294967295 and returns too. On each failure funcId stays as the read left it.
void SharedParamId::Upgrade(qor::istream& s)
{
    // A stream without an archive header has version -1: the current one.
    if (static_cast<unsigned int>(s.m_version) >= FuncIdVersion)
        return;
    Os::Log::Context const& log = ParameterLogContext();
    auto const* database = static_cast<Comm::Database const*>(s.ReadContext(0));
    if (!database) {
        OS_LOG(log, Os::Log::Error, "Invalid database context");
        return;
    }
    Comm::ArrayRef const parameters = database->GetArray(Parameter::ArrayId);
    if (!parameters) {
        OS_LOG(log, Os::Log::Error, "Parameter array not found");
        return;
    }
    // Finds the parameter only if it is already in the database when the shared entry is read.
    Comm::ConstObjectRef<Parameter> const parameter(parameters->GetObject(paramId, throw_off));
    if (!parameter) {
        OS_LOG(log, Os::Log::Error, "Parameter object for ID " << static_cast<unsigned int>(paramId) << " not found");
        return;
    }
    funcId = parameter->funcId;
}

SharedParamIds::iterator SharedParamIds::Find(unsigned int functionId)
{
    return FindByFunction(begin(), end(), functionId);
}

SharedParamIds::const_iterator SharedParamIds::Find(unsigned int functionId) const
{
    return FindByFunction(begin(), end(), functionId);
}

void ParameterLinkControl()
{
    // Passed on because the member list below names the feature list's type, which is registered
    // in the features' own unit.
    ParamFeatureLinkControl();
}

// The first number is the member's type code (both unsigned int members have 22, both bit vectors
// 26), so a change of a member's type needs another code here. The second is its label: 186 is the
// "Function" registered below.
xtti::member_map const Parameter::member_list = XTTI_MEMBERS(
    Parameter, XTTI_MEMBER(paramFeatures, 252, 185), XTTI_MEMBER(funcId, 126, 186),
    XTTI_MEMBER(defaultFeatureId, 22, 1620), XTTI_MEMBER(timingParamId, 22, 187), XTTI_MEMBER(mutexParams, 26, 188),
    XTTI_MEMBER(unmutexParams, 26, 1244), XTTI_MEMBER(driverId, 237, 189), XTTI_MEMBER(releasable, 18, 1836),
    XTTI_BASE(UndoableShowItem, UndoableShowItem::TypeCode, 190, L"UndoableShowItem"));
xtti::member_map const OwnedParamIds::member_list =
    XTTI_MEMBERS(OwnedParamIds, XTTI_BASE(qor::vector<OwnedParamId>, 245, 191, L"qor::vector<OwnedParamId>"));
// funcId carries the version from which archives hold it; Upgrade compares with the same constant,
// so both move together.
xtti::member_map const SharedParamId::member_list =
    XTTI_MEMBERS(SharedParamId, XTTI_MEMBER(paramId, 142, 192),
                 XTTI_MEMBER_X(funcId, 126, 1237, 0, SharedParamId::FuncIdVersion), XTTI_MEMBER(isOwner, 18, 193));
xtti::member_map const SharedParamIds::member_list =
    XTTI_MEMBERS(SharedParamIds, XTTI_BASE(qor::vector<SharedParamId>, 280, 194, L"qor::vector<SharedParamId>"));

} // namespace Lumadex

// Defines four free functions that cast the untyped pointer and call the member of the same name,
// so an object read through the registry also gets its step after loading. The pointer must really
// point to a T.
#define LUMADEX_PARAMETER_FORMS_(prefix, T)                                                                            \
    void prefix##_save(qor::ostream& s, void const* p, xtti::type_reg const&)                                          \
    {                                                                                                                  \
        static_cast<T const*>(p)->save(s);                                                                             \
    }                                                                                                                  \
    void prefix##_load(qor::istream& s, void* p, xtti::type_reg const&)                                                \
    {                                                                                                                  \
        static_cast<T*>(p)->load(s);                                                                                   \
    }                                                                                                                  \
    void prefix##_save_text(qor::file_ostream& s, void const* p, xtti::type_reg const&)                                \
    {                                                                                                                  \
        static_cast<T const*>(p)->save_text(s);                                                                        \
    }                                                                                                                  \
    void prefix##_load_text(qor::file_istream& s, void* p, xtti::type_reg const&)                                      \
    {                                                                                                                  \
        static_cast<T*>(p)->load_text(s);                                                                              \
    }
// These two classes do work after a read; the list classes have none and are registered without
// user forms.
LUMADEX_PARAMETER_FORMS_(Parameter, Lumadex::Parameter)
LUMADEX_PARAMETER_FORMS_(SharedParamId, Lumadex::SharedParamId)
#undef LUMADEX_PARAMETER_FORMS_

using OwnedParamIdVector = qor::vector<Lumadex::OwnedParamId>;
using SharedParamIdVector = qor::vector<Lumadex::SharedParamId>;

xtti::data_label_reg Parameter_Function_label(186, L"Function");
XTTI_CLASS(Parameter, Lumadex::Parameter, 243, "Parameter", Lumadex::Parameter::member_list, user_save, user_load,
           user_save_text, user_load_text, lifecycle, class_compare, class_text);
// Code 244 is the element type that the vector registration on the next line refers to.
xtti::typedef_reg OwnedParamId_reg(244, 141);
XTTI_VECTOR(qor_vectorTOwnedParamIdT, OwnedParamIdVector, 245, "qor::vector<OwnedParamId>", 244);
// The code must equal the one GetTypeCode_private returns, here 246; its base entry in the member
// list names 245, the vector registered just above.
XTTI_CLASS(OwnedParamIds, Lumadex::OwnedParamIds, 246, "OwnedParamIds", Lumadex::OwnedParamIds::member_list);
XTTI_CLASS(SharedParamId, Lumadex::SharedParamId, 247, "SharedParamId", Lumadex::SharedParamId::member_list, user_save,
           user_load, user_save_text, user_load_text, lifecycle, class_compare, class_text);
XTTI_VECTOR(qor_vectorTSharedParamIdT, SharedParamIdVector, 280, "qor::vector<SharedParamId>", 247);
XTTI_CLASS(SharedParamIds, Lumadex::SharedParamIds, 248, "SharedParamIds", Lumadex::SharedParamIds::member_list,
           lifecycle, class_compare, class_text);
