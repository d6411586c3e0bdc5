/*
 * Translates between user kind sets, function id sets and kind masks. For masks, ids 0 to 6 become
 * bits by shifting, while a user-defined kind gets its mask from the functions it lists. That
 * takes two batch reads, kinds first because their lists supply the function ids; toKindMask and
 * intersection share toUserKindMasks for it. A failed read is not reported to the caller: the
 * result just lacks what could not be read.
 */
#include "lightinglayer/lumadex/library/lumadex_kind_mask.h"

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_user_kind.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/object/comm_object_map.h"
#include "system/comm/object/comm_object_ref.h"

#include <map>

namespace Lumadex {

namespace {

// Guards the shifts by kind.id below, which therefore stay within bits 0 to 6. NoKindUserKind (7)
// fails the test as well and is looked up like a user's kind.
bool IsBuiltIn(UserKindId kind)
{
    // Compared unsigned: the invalid id counts as a user-defined kind.
    return static_cast<unsigned int>(kind) <= LastBuiltInUserKind;
}

// The kind mask of each user-defined kind of the set that exists: the kinds
// of its functions that exist. Empty when an array is missing, a batch
// cannot be read, or the kinds hold no function at all.
std::map<UserKindId, Kind> toUserKindMasks(UserKindIdSet const& kinds, Comm::Database const& database)
{
    std::map<UserKindId, Kind> masks;
    Comm::ArrayRef const kindArray = database.GetArray(USERKIND_ID_SPACE);
    Comm::ArrayRef const functionArray = database.GetArray(FUNCTION_ID_SPACE);
    if (!kindArray || !functionArray)
        return masks;
    Comm::ObjectMap userKinds;
    // Naming a key is enough: it creates the entry whose reference GetObjects fills.
    for (UserKindId kind : kinds)
        if (!IsBuiltIn(kind))
            userKinds[kind.id];
    // The empty test comes first, so a set of built-in kinds ends here without a read.
    if (userKinds.empty() || !kindArray->GetObjects(userKinds, throw_off))
        return masks;
    Comm::ObjectMap functions;
    // A function listed by several kinds gets one entry and is requested once. Kinds that do not
    // exist have a null reference and are skipped.
    for (auto const& [id, ref] : userKinds)
        if (Comm::ConstObjectRef<UserKind> const kind{ref})
            for (FuncId funcId : kind->m_funcIds)
                functions[funcId.id];
    if (functions.empty() || !functionArray->GetObjects(functions, throw_off))
        return masks;
    for (auto const& [id, ref] : userKinds) {
        Comm::ConstObjectRef<UserKind> const kind{ref};
        if (!kind)
            continue;
        // The entry is made before the functions are looked at, so a kind that exists but lists
        // none is still present, with mask 0.
        Kind& mask = masks.emplace(UserKindId(id), Kind(0)).first->second;
        for (FuncId funcId : kind->m_funcIds)
            if (Comm::ConstObjectRef<Function> const function{functions[funcId.id]})
                mask.data |= function->kind.data;
    }
    return masks;
}

// Adds each user-defined kind of `masks` whose kinds are all among `fixed`.
void AddCovered(UserKindIdSet& result, std::map<UserKindId, Kind> const& masks, Kind fixed)
{
    // A mask of 0 would pass the test below even against no built-in kinds at all, so that case
    // ends here.
    if (fixed.data == 0)
        return;
    // With fixed 0b0111 a mask of 0b0101 is unchanged by the AND and its kind is added; with fixed
    // 0b0011 the AND leaves 0b0001, so it is not.
    for (auto const& [kind, mask] : masks)
        if ((mask.data & fixed.data) == mask.data)
            result.insert(kind);
}

} // namespace

FuncIdSet toFuncIds(UserKindIdSet const& kinds, Comm::Database const& database)
{
    FuncIdSet funcIds;
    Comm::ArrayRef const kindArray = database.GetArray(USERKIND_ID_SPACE);
    if (!kindArray)
        return funcIds;
    Comm::ObjectMap userKinds;
    for (UserKindId kind : kinds)
        userKinds[kind.id];
    if (!kindArray->GetObjects(userKinds, throw_off))
        return funcIds;
    // The ids are taken from the kinds' lists without checking that the functions exist.
    for (auto const& [id, ref] : userKinds)
        if (Comm::ConstObjectRef<UserKind> const kind{ref}; kind && !kind->IsInAttic())
            funcIds.insert(kind->m_funcIds.begin(), kind->m_funcIds.end());
    return funcIds;
}

Kind toKindMask(UserKindIdSet const& kinds, Comm::Database const& database)
{
    Kind mask(0);
    bool userDefined = false;
    for (UserKindId kind : kinds) {
        if (IsBuiltIn(kind))
            mask.data |= 1u << kind.id;
        else
            userDefined = true;
    }
    // The whole set can be passed on, because toUserKindMasks drops the built-in ids itself.
    if (userDefined)
        for (auto const& [kind, functionKinds] : toUserKindMasks(kinds, database))
            mask.data |= functionKinds.data;
    return mask;
}

UserKindIdSet intersection(UserKindIdSet const& a, UserKindIdSet const& b, Comm::Database const& database)
{
    UserKindIdSet result;
    for (UserKindId kind : a)
        if (b.contains(kind))
            result.insert(kind);
    // Both directions are needed, as coverage is one-sided. If a holds kind 12 with functions of
    // kinds 0 and 1, and b is {0, 1}, then mask and fixed are both 0b11 and 12 joins the result,
    // though b does not list it.
    AddCovered(result, toUserKindMasks(a, database), toFixedKindMask(b));
    AddCovered(result, toUserKindMasks(b, database), toFixedKindMask(a));
    return result;
}

Kind toFixedKindMask(UserKindIdSet const& kinds)
{
    Kind mask(0);
    for (UserKindId kind : kinds)
        if (IsBuiltIn(kind))
            mask.data |= 1u << kind.id;
    return mask;
}

// Scans upwards, so 0b0110 gives kind 1. Bits above 6 are not examined.
UserKindId toUserKindId(Kind mask)
{
    for (unsigned int i = 0; i <= LastBuiltInUserKind; ++i)
        if (mask.data & (1u << i))
            return UserKindId(i);
    return UserKindId(NoKindUserKind);
}

// A mask without kind letters gives an empty set here, not one holding NoKindUserKind.
UserKindIdSet toUserKindIdSet(Kind mask)
{
    UserKindIdSet kinds;
    for (unsigned int i = 0; i <= LastBuiltInUserKind; ++i)
        if (mask.data & (1u << i))
            kinds.insert(UserKindId(i));
    return kinds;
}

// A mask of 0 still inserts an id, NoKindUserKind, so the set does not stay empty.
UserKindIdSet& operator<<(UserKindIdSet& kinds, Kind const& mask)
{
    kinds.insert(toUserKindId(mask));
    return kinds;
}

UserKindIdSet& operator<<(UserKindIdSet& kinds, UserKindId const& kind)
{
    kinds.insert(kind);
    return kinds;
}

UserKindIdSet& operator<<(UserKindIdSet& kinds, UserKindIdSet const& other)
{
    kinds.insert(other.begin(), other.end());
    return kinds;
}

} // namespace Lumadex
