/*
 * Builds and copies fixtures, finds their parameters by function, keeps their axis and patch
 * settings, and registers the class. A lookup goes from a function id through sharedParamIds to a
 * parameter id and on to the object in Parameter::parray, so the shared array pointers must be set
 * before objects can be reached. Patch levels come in and go out as 16.16 percentages but are held
 * as 16.16 factors. GetFunctionsInSchedule walks the fixture array and gathers function ids from
 * parameters and calibrations.
 */
#include "lightinglayer/lumadex/library/lumadex_fixture.h"

#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_func_status.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/xtti/containers.h"

namespace Lumadex {

Os::Log::Context const& FixtureLogContext()
{
    // Made on the first call, so it is ready even for callers that run during static
    // initialisation.
    static Os::Log::Context const context("Fixture", *LumadexLogContext(), Os::Log::All);
    return context;
}

qor::counted_ref<Comm::Array> Fixture::parray;

Fixture::Fixture()
{
    m_color.setSupportsAuto(false);
}

Fixture::Fixture(unsigned int type, UserNum const& number) : typeId(type), userNum(number)
{
    m_color.setSupportsAuto(false);
}

// A new member must be added here by hand, or a copy would start with its default.
Fixture::Fixture(Fixture const& other)
    : UndoableShowItem(other), typeId(other.typeId), sharedParamIds(other.sharedParamIds),
      swapAxesStatus(other.swapAxesStatus), xyzCalibration(other.xyzCalibration), userNum(other.userNum),
      invertAxesStatus(other.invertAxesStatus), hsCalibration(other.hsCalibration),
      proportionalPatch(other.proportionalPatch), comment(other.comment), m_previewPackageId(other.m_previewPackageId),
      m_compoundTypeId(other.m_compoundTypeId), m_compoundFixId(other.m_compoundFixId),
      m_compoundPartIndex(other.m_compoundPartIndex), m_iconImage(other.m_iconImage), m_iconSize(other.m_iconSize),
      m_color(other.m_color)
{
    // patchRecords is left out of the list above and so starts empty; the copy ends up with clones
    // only.
    AppendClones(patchRecords, other.patchRecords);
}

int Fixture::FuncId2ParamIndex(unsigned int funcId) const
{
    // The first match wins, and the id, object and ownership lookups all come through here, so
    // duplicate entries cannot make them disagree.
    for (unsigned int i = 0; i < sharedParamIds.size(); ++i)
        if (sharedParamIds[i].funcId == funcId)
            return static_cast<int>(i);
    return -1;
}

unsigned int Fixture::FuncId2ParamId(unsigned int funcId) const
{
    int const index = FuncId2ParamIndex(funcId);
    return index < 0 ? NoParameter
                     : static_cast<unsigned int>(sharedParamIds[static_cast<unsigned int>(index)].paramId);
}

Comm::ConstObjectRef<Parameter> Fixture::FuncId2Param(unsigned int funcId) const
{
    unsigned int const id = FuncId2ParamId(funcId);
    if (id == NoParameter || !Parameter::parray)
        return {};
    return Comm::ConstObjectRef<Parameter>(Parameter::parray->GetObject(id, throw_off));
}

bool Fixture::IsParamOwned(unsigned int funcId) const
{
    int const index = FuncId2ParamIndex(funcId);
    return index >= 0 && sharedParamIds[static_cast<unsigned int>(index)].isOwner;
}

bool Fixture::GetInvertPanStatus() const
{
    // Compares whole states instead of testing the pan bit, so a stored value outside the four,
    // such as 5, reads as not inverted.
    return invertAxesStatus == InvertAxesStatus_Pan || invertAxesStatus == InvertAxesStatus_Both;
}

bool Fixture::GetInvertTiltStatus() const
{
    return invertAxesStatus == InvertAxesStatus_Tilt || invertAxesStatus == InvertAxesStatus_Both;
}

namespace {

// The status with one axis bit (pan 1, tilt 2) set or cleared; a stored
// value outside the four states stays as it is.
InvertAxesStatus WithAxis(InvertAxesStatus status, std::int32_t axis, bool invert)
{
    if (status < InvertAxesStatus_None || status > InvertAxesStatus_Both)
        return status;
    // Pan (1) with tilt set gives 1 | 2 = 3, Both; Both with pan cleared gives 3 & ~1 = 2, Tilt.
    return static_cast<InvertAxesStatus>(invert ? (status | axis) : (status & ~axis));
}

} // namespace

void Fixture::SetInvertPanStatus(bool invert)
{
    invertAxesStatus = WithAxis(invertAxesStatus, InvertAxesStatus_Pan, invert);
}

void Fixture::SetInvertTiltStatus(bool invert)
{
    invertAxesStatus = WithAxis(invertAxesStatus, InvertAxesStatus_Tilt, invert);
}

Percentage Fixture::GetProportionalPatch() const
{
    // Full patch already gives 0x10000 * 0x640000 = 0x6400000000, too large for 32 bits, so the
    // product is taken in 64.
    std::uint64_t level = (std::uint64_t(proportionalPatch.value) * PercentScale) >> 16;
    // Half a percent is 0x8000, and an exact half rounds down. A stored 21626 gives 2162600, which
    // is 32 whole percent and a fraction of 65448, so it carries to 33.
    if ((level & 0xFFFF) > 0x8000)
        level += 0x10000;
    // The fraction goes once the percent is rounded: 33 % reads 33 %, not
    // almost 34 %.
    return Percentage(static_cast<std::uint32_t>(level & ~std::uint64_t(0xFFFF)));
}

void Fixture::SetProportionalPatch(Percentage level)
{
    std::uint64_t const clamped = std::min(level.value, MaxPatchLevel);
    // The division cuts off: 33 % is stored as 21626, not 21626.88, and the rounding on reading
    // makes up for it. The limit of 200 % gives 0x20000.
    proportionalPatch.value = static_cast<std::uint32_t>((clamped << 16) / PercentScale);
}

bool Fixture::HasWriteAccess() const
{
    // While userHasAccess is unset, the answer is no.
    return userHasAccess && userHasAccess(zoneset, ACCESS_UPDATE);
}

unsigned int Fixture::GetDefaultZoneId() const
{
    if (!Type::parray)
        return 0;
    Comm::ConstObjectRef<Type> const type(Type::parray->GetObject(typeId, throw_off));
    if (!type)
        return 0;
    return type->isConventional ? 3 : 2;
}

void Fixture::GetFunctionsInSchedule(qor::bitvec& functions)
{
    functions.init(FuncIdStatusVec::Size, false);
    Comm::ConstIterator<Fixture> it(parray);
    Comm::ObjectIsType<Fixture> const ofFixtures;
    while (it.next(ofFixtures, throw_off)) {
        if (!it->HasAccess(ACCESS_EXECUTE))
            continue;
        // The bound is tested first, so the status is read only for ids below Size, and set stays
        // within the bits made above.
        for (SharedParamId const& shared : it->sharedParamIds)
            if (shared.funcId < FuncIdStatusVec::Size && !(shared.funcId.GetStatus() & NeverScheduled))
                functions.set(shared.funcId);
        // A calibration offers these functions without parameters of its own, so the loop over the
        // shared parameters cannot be relied on to find them.
        if (it->hsCalibration)
            for (unsigned int function : HsFunctions)
                functions.set(function);
        if (it->xyzCalibration)
            for (unsigned int function : XyzFunctions)
                functions.set(function);
    }
}

void FixtureLinkControl() {}

xtti::member_map const UserNumRange::member_list =
    XTTI_MEMBERS(UserNumRange, XTTI_MEMBER(start, 279, 3125), XTTI_MEMBER(end, 279, 3126));

xtti::member_map const Fixture::member_list = XTTI_MEMBERS(
    Fixture, XTTI_MEMBER(typeId, 144, 173), XTTI_MEMBER(sharedParamIds, 248, 174), XTTI_MEMBER(patchRecords, 488, 175),
    XTTI_MEMBER_X(swapAxesStatus, 239, 178, xtti::member_no_field, 0),
    XTTI_MEMBER_X(xyzCalibration, 18, 180, xtti::member_no_field, 0), XTTI_MEMBER(userNum, 279, 176),
    XTTI_MEMBER_X(invertAxesStatus, 238, 177, xtti::member_no_field, 0),
    XTTI_MEMBER_X(hsCalibration, 18, 181, xtti::member_no_field, 0),
    XTTI_MEMBER_X(proportionalPatch, 41, 179, xtti::member_no_field, 0), XTTI_MEMBER(comment, 27, 182),
    XTTI_MEMBER(m_previewPackageId, 1375, 2850), XTTI_MEMBER(m_compoundTypeId, 1577, 3164),
    XTTI_MEMBER(m_compoundFixId, 147, 3165), XTTI_MEMBER(m_compoundPartIndex, 22, 3166),
    XTTI_MEMBER(m_iconImage, 1640, 3249), XTTI_MEMBER(m_iconSize, 1639, 3250), XTTI_MEMBER(m_color, 1228, 3251),
    XTTI_BASE(UndoableShowItem, UndoableShowItem::TypeCode, 183, L"UndoableShowItem"));

} // namespace Lumadex

// Codes, names and member orders are shared by every stored show and node.
XTTI_CLASS(Lumadex_UserNumRange, Lumadex::UserNumRange, 1573, "UserNumRange", Lumadex::UserNumRange::member_list,
           lifecycle, class_compare, class_text);
XTTI_ENUM(Lumadex_InvertAxesStatus, Lumadex::InvertAxesStatus, 238, "InvertAxesStatus", 0, 0, 0, L"None", L"Pan",
          L"Tilt", L"Both");
XTTI_ENUM(Lumadex_SwapAxesStatus, Lumadex::SwapAxesStatus, 239, "SwapAxesStatus", 1, 1, 0, L"Swap", L"No");
XTTI_ENUM(Lumadex_FixtureUsage, Lumadex::FixtureUsage, 240, "FixtureUsage", 0, 0, 0, L"In Show", L"Palettes Only",
          L"Not Used");
// A label is tied to its member by the last number of the member's entry in the list above: 173 is
// typeId, 176 userNum and 182 comment.
xtti::data_label_reg Lumadex_FixtureType_label_reg(173, L"Type");
xtti::data_label_reg Lumadex_FixtureUserNum_label_reg(176, L"User Num");
xtti::data_label_reg Lumadex_FixtureNote_label_reg(182, L"Note");
XTTI_CLASS(Lumadex_Fixture, Lumadex::Fixture, 242, "Fixture", Lumadex::Fixture::member_list, heap);
