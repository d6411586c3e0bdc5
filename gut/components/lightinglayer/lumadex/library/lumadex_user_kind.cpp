/*
 * Implements the kinds that group functions for the wheels: their default wheelsets, the merging
 * and replacing of their contents, and the upkeep of their function sets. Edits go through a
 * session the caller passes in, and nothing here commits it. The default wheelsets come from
 * constant tables picked by kind number, which are expanded into templates on request. The class
 * registrations close the unit.
 */
#include "lightinglayer/lumadex/library/lumadex_user_kind.h"

#include "lightinglayer/lumadex/library/lumadex_kind_mask.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_object_ref.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/xtti/containers.h"

#include <span>

namespace Lumadex {

namespace {

// Marks a wheel without a function. It holds the place in the row, so in {None, 2, 3, None}
// functions 2 and 3 stay on the second and third wheels.
constexpr unsigned int None = 0xFFFFFFFF;

// The function ids of the four wheels of each default wheelset, in the
// fixture library's numbering.
using WheelRow = unsigned int[4];

constexpr WheelRow intensityRows[] = {
    {1, None, None, None}, {None, 2, 3, None}, {None, 328, 266, 294}, {248, 250, 251, 249}, {None, None, None, 31},
};

constexpr WheelRow positionRows[] = {
    {1, 2, 3, 7},
};

constexpr WheelRow colourRows[] = {
    {29, 30, None, None}, {None, None, 510, 509}, {9, 10, 11, 286},     {271, 272, 273, 288}, {595, 596, 597, 592},
    {598, 599, 600, 593}, {601, 602, 603, 594},   {15, 17, 19, None},   {143, 144, 145, 146}, {12, 14, None, None},
    {21, 22, 23, 24},     {127, 128, 129, None},  {123, 124, 125, 126},
};

constexpr WheelRow beamRows[] = {
    {34, 36, 97, 100},       {37, 39, 98, 148},       {86, 88, 99, None},      {165, 166, 167, 168},
    {51, 52, 54, None},      {169, 170, None, None},  {63, 45, 47, 48},        {55, None, 56, None},
    {None, 44, None, 57},    {None, 224, None, 213},  {304, 276, 219, 274},    {119, 246, 247, 269},
    {64, 65, 66, 67},        {68, 69, 70, 71},        {60, 61, None, 62},      {130, 134, 131, 133},
    {106, 107, None, 109},   {None, 511, None, None}, {181, 118, None, 367},   {258, 299, 300, 136},
    {508, None, None, None}, {108, None, None, None}, {110, 111, 264, None},   {112, 113, 114, None},
    {149, 150, 151, 152},    {153, 154, 155, 156},    {252, 253, 302, 303},    {701, 702, 703, 704},
    {705, 706, 707, 708},    {254, 255, 256, None},   {261, 262, 263, None},   {137, 138, 260, 292},
    {132, 142, 115, 116},    {182, 183, 184, None},   {None, None, None, 201}, {200, None, 203, None},
    {200, 185, 202, None},   {188, None, None, None}, {None, 189, None, None}, {None, 349, None, None},
    {64, 65, 66, 67},        {209, 207, 206, 211},
};

// The tables have static storage, so the returned span stays valid after the call. Kinds above 3
// get an empty span, which leaves the caller with no wheelsets.
std::span<WheelRow const> RowsOf(unsigned int kind)
{
    switch (kind) {
    case 0:
        return intensityRows;
    case 1:
        return positionRows;
    case 2:
        return colourRows;
    case 3:
        return beamRows;
    default:
        return {};
    }
}

// Appends one wheelset per row, in table order. The row {1, None, None, None} gives four entries,
// or five with None last when `emptyFifth` is set.
void AddWheelsets(WheelsetTemplates& wheelsets, std::span<WheelRow const> rows, bool emptyFifth)
{
    for (WheelRow const& row : rows) {
        WheelsetTemplate& wheelset = wheelsets.emplace_back();
        for (unsigned int funcId : row)
            wheelset.emplace_back(funcId);
        if (emptyFifth)
            wheelset.emplace_back(None);
    }
}

} // namespace

// Built on the first call, so it does not depend on the order in which static objects of other
// units are initialised.
Os::Log::Context const& UserKindLogContext()
{
    static Os::Log::Context const context("UserKind", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

void UserKind::Replace(UserKind const& other)
{
    m_funcIds = other.m_funcIds;
    m_wheelsetPrefs = other.m_wheelsetPrefs;
}

void UserKind::Merge(UserKind const& other)
{
    // The ids form a set, so a function that both kinds hold is there once afterwards.
    m_funcIds.insert(other.m_funcIds.begin(), other.m_funcIds.end());
    WheelsetTemplates& wheelsets = m_wheelsetPrefs.m_wheelsetTemplates;
    WheelsetTemplates const& more = other.m_wheelsetPrefs.m_wheelsetTemplates;
    // A copy first: the other kind may be this one.
    WheelsetTemplates const appended(more);
    // Three wheelsets here and two in the other kind give five, with the first three still in
    // front in their order.
    wheelsets.insert(wheelsets.end(), appended.begin(), appended.end());
}

void (*UserKind::unmaskRemovedKind)(Comm::EditSession& session, unsigned int kindId) = nullptr;

void UserKind::OnRemove(Comm::EditSession& session, unsigned int id) const
{
    // The hook starts out null, so it is tested before the call. It gets the caller's session,
    // which keeps its edits together with the removal.
    if (unmaskRemovedKind)
        unmaskRemovedKind(session, id);
}

void UserKind::TrackFunction(Comm::EditSession& session, unsigned int funcId, Kind kind, bool present)
{
    // A fixture library has no user kinds.
    if (!session.GetDatabase().GetArray(ArrayId))
        return;
    unsigned int const kindId = toUserKindId(kind).id;
    Comm::ObjectRef<UserKind> userKind = As<UserKind>(session.GetObject(ArrayId, kindId, throw_off));
    if (!userKind)
        return;
    // Inserting an id already held, or erasing an absent one, leaves the set as it was; the update
    // below is sent in either case.
    if (present)
        userKind->m_funcIds.insert(funcId);
    else
        userKind->m_funcIds.erase(funcId);
    session.UpdateObject(ArrayId, kindId, Comm::ObjectRef<Comm::Object>(userKind.GetObject()), throw_off);
}

qor::gstring const& UserKindDirectory::GetUserName()
{
    static qor::gstring const name(L"User Kinds");
    return name;
}

void UserKindLinkControl() {}

// For kind 0 the five rows give ten wheelsets: the first five have four wheels, and the next five
// repeat the same rows with an empty fifth wheel. Kind 1 has one row and so gets two.
WheelsetTemplates UserKind::GetDefaultWheelsetsForKind(UserKindId kind) const
{
    std::span<WheelRow const> const rows = RowsOf(kind);
    WheelsetTemplates wheelsets;
    // Each row is used twice, so this is the exact final count and the vector does not regrow
    // while it is filled.
    wheelsets.reserve(2 * rows.size());
    AddWheelsets(wheelsets, rows, false);
    AddWheelsets(wheelsets, rows, true);
    return wheelsets;
}

xtti::member_map const UserKind::member_list =
    XTTI_MEMBERS(UserKind, XTTI_MEMBER(m_isAuto, 18, 2759), XTTI_MEMBER(m_funcIds, 1318, 2742),
                 XTTI_MEMBER(m_wheelsetPrefs, 1326, 2755), XTTI_MEMBER(m_isLinked, 18, 2764),
                 XTTI_BASE(DirectoryItem, DirectoryItem::TypeCode, 2743, L"DirectoryItem"));
xtti::member_map const UserKindDirectory::member_list =
    XTTI_MEMBERS(UserKindDirectory, XTTI_BASE(PublicDirectory, PublicDirectory::TypeCode, 2752, L"PublicDirectory"));

} // namespace Lumadex

// Codes and names are shared by every stored show.
XTTI_CLASS(UserKindDirectory, Lumadex::UserKindDirectory, 1319, "UserKindDirectory",
           Lumadex::UserKindDirectory::member_list, heap);
// The codes 1306 here and 1319 above repeat the TypeCode constants that the objects themselves
// return, so each pair must stay equal.
XTTI_CLASS(UserKind, Lumadex::UserKind, 1306, "UserKind", Lumadex::UserKind::member_list, heap);
