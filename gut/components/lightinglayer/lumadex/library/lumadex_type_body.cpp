/*
 * Holds what a fixture type is made of and answers questions about it by function id.
 * FuncId2ParamId turns a function into one of the body's own parameter ids, and the default
 * feature and the mutex queries build on that. These read Parameter::parray, the current show,
 * whereas CreateColourLookup works in the selected session of the database it is given. Copying a
 * body clones its colour matcher, so that a session can change its own copy without touching the
 * stored one.
 */
#include "lightinglayer/lumadex/library/lumadex_type_body.h"

#include "lightinglayer/lumadex/misc/lumadex_object_ref.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/object/comm_exception.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/xtti/archive.h"
#include "system/xtti/containers.h"
#include "system/xtti/owned_ptr.h"

namespace Lumadex {

namespace {

// The object of the current show's parameters, as its selected session
// sees it; Comm::not_ready when it is missing.
Comm::ConstObjectRef<Parameter> FetchParameter(unsigned int paramId)
{
    Comm::ArrayRef const parameters = Parameter::parray;
    if (!parameters)
        throw Comm::not_ready(Parameter::ArrayId, paramId);
    // A missing object throws here, but one of another class comes back empty: FuncId2ParamId
    // passes over it, while RequiredParameter turns it into Comm::not_ready.
    return Comm::ConstObjectRef<Parameter>(parameters->get_edit(paramId, throw_on));
}

// The same, also when the object is of another class.
Comm::ConstObjectRef<Parameter> RequiredParameter(unsigned int paramId)
{
    Comm::ConstObjectRef<Parameter> parameter = FetchParameter(paramId);
    if (!parameter)
        throw Comm::not_ready(Parameter::ArrayId, paramId);
    return parameter;
}

} // namespace

qor::counted_ref<Comm::Array> TypeBody::parray;

Comm::SchemaRef TypeBody::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema(ArrayId);
    return schema;
}

// The matcher is cloned because a shared one would let a lookup built in a session's copy appear
// in the stored body too. A member added to the class has to be added here and in operator= as
// well, or copies lose it.
TypeBody::TypeBody(TypeBody const& other)
    : ShowItem(other), ownedParamIds(other.ownedParamIds), drivers(other.drivers),
      pColourMatcher(xtti::clone_object(other.pColourMatcher.get())),
      invalidSettingComboVec(other.invalidSettingComboVec), escapeComboVec(other.escapeComboVec),
      isAccessory(other.isAccessory), m_functionPreviews(other.m_functionPreviews),
      m_previewPackageId(other.m_previewPackageId)
{}

TypeBody& TypeBody::operator=(TypeBody const& other)
{
    if (this != &other) {
        // The members are copied and the matcher cloned before this body changes, so if that
        // throws, the old contents are still whole.
        TypeBody copy(other);
        ShowItem::operator=(copy);
        ownedParamIds = std::move(copy.ownedParamIds);
        drivers = std::move(copy.drivers);
        pColourMatcher = copy.pColourMatcher;
        invalidSettingComboVec = std::move(copy.invalidSettingComboVec);
        escapeComboVec = std::move(copy.escapeComboVec);
        isAccessory = copy.isAccessory;
        m_functionPreviews.swap(copy.m_functionPreviews);
        m_previewPackageId = copy.m_previewPackageId;
    }
    return *this;
}

// Takes the first match in the order of ownedParamIds. A missing parameter met before the match
// throws Comm::not_ready; one after it goes unnoticed, since the search has ended by then.
unsigned int TypeBody::FuncId2ParamId(unsigned int funcId) const
{
    for (OwnedParamId const& id : ownedParamIds) {
        Comm::ConstObjectRef<Parameter> const parameter = FetchParameter(id);
        if (parameter && parameter->funcId == funcId)
            return id;
    }
    return NoParameter;
}

unsigned int TypeBody::GetParamDefaultFeatureId(unsigned int funcId) const
{
    unsigned int paramId = NoParameter;
    // For this query a missing parameter is no error but the answer NoFeature, so the exception
    // ends here, and the second read below uses throw_off.
    try {
        paramId = FuncId2ParamId(funcId);
    } catch (Comm::not_ready const&) {
        return NoFeature;
    }
    Comm::ArrayRef const parameters = Parameter::parray;
    if (paramId == NoParameter || !parameters)
        return NoFeature;
    Comm::ConstObjectRef<Parameter> const parameter(parameters->get_edit(paramId, throw_off));
    return parameter ? parameter->GetDefaultFeatureId() : NoFeature;
}

// Bit i of a mask stands for the parameter at position i of ownedParamIds, not for an id, so the
// order of that list gives the masks their meaning. With the list 40, 41, 42 and bits 0 and 2 set,
// the result holds the function ids of parameters 40 and 42, each once even if they are equal.
std::set<unsigned int> TypeBody::FuncsOfBits(unsigned int funcId, qor::bitvec Parameter::*mask) const
{
    // A function that none of the parameters has gives NoParameter, and looking that up ends in
    // Comm::not_ready instead of an empty set.
    Comm::ConstObjectRef<Parameter> const parameter = RequiredParameter(FuncId2ParamId(funcId));
    qor::bitvec const& bits = (*parameter).*mask;
    std::set<unsigned int> functions;
    // Bits past the end of the list name no parameter, and parameters past the end of the mask
    // count as not set.
    unsigned int const count = std::min(bits.size(), ownedParamIds.size());
    for (unsigned int i = 0; i < count; ++i)
        if (bits.test(i))
            functions.insert(RequiredParameter(ownedParamIds[i])->funcId);
    return functions;
}

std::set<unsigned int> TypeBody::CheckMutexFuncs(unsigned int funcId) const
{
    return FuncsOfBits(funcId, &Parameter::mutexParams);
}

std::set<unsigned int> TypeBody::CheckUnmutexFuncs(unsigned int funcId) const
{
    return FuncsOfBits(funcId, &Parameter::unmutexParams);
}

FunctionPreview TypeBody::GetFunctionPreview(FuncRefVector const& functions) const
{
    // The whole list has to be equal, not just some of its functions; without a match the caller
    // gets a default-made preview.
    for (FunctionPreview const& preview : m_functionPreviews)
        if (preview.functions == functions)
            return preview;
    return {};
}

bool TypeBody::CreateColourLookup(Comm::Database& database, unsigned int typeId, LookupSize size, int& percent)
{
    Comm::ArrayRef const bodies = database.GetArray(ArrayId);
    if (!bodies || !Comm::EditSession::GetSelected(database))
        return false;
    // The matcher is checked before get_multi_mod, so that a body without a CMY matcher gets no
    // needless copy in the session. On these early returns `percent` keeps its value.
    auto const* stored = dynamic_cast<TypeBody const*>(bodies->get_edit(typeId, throw_off).GetObject());
    if (!stored || !dynamic_cast<CMYColourMatcher const*>(stored->pColourMatcher.get()))
        return false;
    // The session's own copy: a clone of the stored body the first time,
    // the same copy on every later step.
    Comm::ObjectRef<TypeBody> body = As<TypeBody>(bodies->get_multi_mod(typeId, throw_off));
    // The copy has a matcher of its own, cloned with the body, so it is fetched anew and not taken
    // from the check above.
    auto* matcher = body ? dynamic_cast<CMYColourMatcher*>(body->pColourMatcher.get()) : nullptr;
    return matcher && matcher->CreateLookup(size, percent);
}

xtti::member_map const SettingComboEl::member_list =
    XTTI_MEMBERS(SettingComboEl, XTTI_MEMBER(funcId, 126, 217), XTTI_MEMBER(featureId, 163, 218),
                 XTTI_MEMBER(paramRangeId, 164, 219), XTTI_MEMBER(isTouched, 18, 1009));
xtti::member_map const FunctionPreview::member_list =
    XTTI_MEMBERS(FunctionPreview, XTTI_MEMBER(functions, 1355, 2816), XTTI_MEMBER(name, 34, 2815));
xtti::member_map const TypeBody::member_list =
    XTTI_MEMBERS(TypeBody, XTTI_MEMBER(ownedParamIds, 246, 226), XTTI_MEMBER(drivers, 236, 227),
                 XTTI_MEMBER(pColourMatcher, 261, 228), XTTI_MEMBER(invalidSettingComboVec, 266, 229),
                 XTTI_MEMBER(escapeComboVec, 266, 1394), XTTI_MEMBER(isAccessory, 18, 1710),
                 XTTI_MEMBER(m_functionPreviews, 1358, 2817), XTTI_MEMBER(m_previewPackageId, 1375, 2849),
                 XTTI_BASE(ShowItem, ShowItem::TypeCode, 230, L"ShowItem"));
xtti::member_map const ColourMatcher::member_list = XTTI_MEMBERS(ColourMatcher);

} // namespace Lumadex

// Codes and names are shared by every stored library and show.
XTTI_ENUM(ColourMatcherType, Lumadex::ColourMatcherType, 259, "ColourMatcherType", 0, 0, 0, L"None", L"Cmy");
XTTI_CLASS(ColourMatcher, Lumadex::ColourMatcher, 260, "ColourMatcher", Lumadex::ColourMatcher::member_list);
XTTI_OWNED_PTR(qor_ptrTColourMatcherT, qor::ptr<Lumadex::ColourMatcher>, 261, "qor::ptr<ColourMatcher>");
XTTI_CLASS(SettingComboEl, Lumadex::SettingComboEl, 262, "SettingComboEl", Lumadex::SettingComboEl::member_list);
XTTI_VECTOR(qor_vectorTSettingComboElT, Lumadex::SettingCombo, 263, "qor::vector<SettingComboEl>", 262);
// The codes build on one another: 263 is a vector of 262, 264 a second code for it, 265 a vector
// of 264 and 266 a second code for that. TypeBody lists invalidSettingComboVec and escapeComboVec
// under 266, so they depend on the whole chain.
xtti::typedef_reg SettingCombo_reg(264, 263);
XTTI_VECTOR(qor_vectorTSettingComboT, Lumadex::SettingComboVec, 265, "qor::vector<SettingCombo>", 264);
xtti::typedef_reg SettingComboVec_reg(266, 265);
XTTI_CLASS(FunctionPreview, Lumadex::FunctionPreview, 1356, "FunctionPreview", Lumadex::FunctionPreview::member_list,
           heap);
// The same pattern for a list: 1356 is the element, 1357 the list, and 1358 the code that
// m_functionPreviews is listed under.
XTTI_STD_CONTAINER(std_listTFunctionPreviewT, Lumadex::FunctionPreviewList, 1357, "std::list< FunctionPreview >", 1356);
xtti::typedef_reg FunctionPreviewList_reg(1358, 1357);
XTTI_CLASS(TypeBody, Lumadex::TypeBody, 268, "TypeBody", Lumadex::TypeBody::member_list, heap);
