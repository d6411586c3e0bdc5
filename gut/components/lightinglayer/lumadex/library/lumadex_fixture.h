#pragma once

#include "lightinglayer/lumadex/basics/lumadex_user_color.h"
#include "lightinglayer/lumadex/basics/lumadex_usernum.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/schema/comm_schema.h"
#include "system/os/oslog.h"
#include "system/qorlib/bitvec.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/string.h"
#include "system/xtti/glue.h"
#include "system/xtti/percentage.h"

#include <cstdint>
#include <vector>

namespace Comm {
class Database;
class Server;
} // namespace Comm

namespace Task {
class Progress;
}

namespace Lumadex {

enum InvertAxesStatus : std::int32_t {
    InvertAxesStatus_None = 0,
    InvertAxesStatus_Pan = 1,
    InvertAxesStatus_Tilt = 2,
    InvertAxesStatus_Both = 3,
};

enum SwapAxesStatus : std::int32_t {
    SwapAxesStatus_Swap = 0,
    SwapAxesStatus_No = 1,
};

// Where a fixture is used; a value type for other users of the registry.
enum FixtureUsage : std::int32_t {
    FixtureUsage_InShow = 0,
    FixtureUsage_PalettesOnly = 1,
    FixtureUsage_NotUsed = 2,
};

// A range of user numbers.
class UserNumRange {
public:
    static constexpr xtti::type_code TypeCode = 1573;

    bool operator==(UserNumRange const&) const = default;

    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    UserNum start;
    UserNum end;

    static xtti::member_map const member_list;
};

// One patched instance of a fixture type: its type, the type body's
// parameters it shares, where it is patched, and how it is calibrated,
// inverted and scaled. The values it plays live in looks and in the engine.
class Fixture : public UndoableShowItem {
public:
    static constexpr xtti::type_code TypeCode = 242;
    static constexpr unsigned int ArrayId = 13;
    static constexpr unsigned int NoParameter = 0xFFFFFFFF;
    // The proportional patch factor of 100 % and its largest stored value.
    static constexpr std::uint32_t FullPatch = 0x10000;
    static constexpr std::uint32_t PercentScale = 0x640000;
    static constexpr std::uint32_t MaxPatchLevel = 0xC80000;
    // The functions a calibration offers without parameters of its own.
    static constexpr unsigned int XyzFunctions[] = {4, 5, 6};
    static constexpr unsigned int HsFunctions[] = {29, 30};
    // The function status of functions that schedules never take.
    static constexpr std::uint16_t NeverScheduled = 0x100;

    Fixture();
    Fixture(unsigned int type, UserNum const& number);
    // Every member, the patch records cloned each of its own kind.
    Fixture(Fixture const& other);
    Fixture& operator=(Fixture const&) = delete;
    ~Fixture() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    bool IsSameAsType() const { return true; }

    // The first shared parameter of the function: its index, parameter id,
    // parameter and whether this fixture owns it; -1, the invalid id, an
    // empty reference or false when there is none.
    int FuncId2ParamIndex(unsigned int funcId) const;
    unsigned int FuncId2ParamId(unsigned int funcId) const;
    Comm::ConstObjectRef<Parameter> FuncId2Param(unsigned int funcId) const;
    bool IsParamOwned(unsigned int funcId) const;

    bool GetSwapAxesStatus() const { return swapAxesStatus == SwapAxesStatus_Swap; }
    void SetSwapAxesStatus(bool swap) { swapAxesStatus = swap ? SwapAxesStatus_Swap : SwapAxesStatus_No; }
    bool GetInvertPanStatus() const;
    bool GetInvertTiltStatus() const;
    // Set or clear one axis, keeping the other.
    void SetInvertPanStatus(bool invert);
    void SetInvertTiltStatus(bool invert);

    // The level as a percentage (16.16, the integer part the percent),
    // rounded to the nearest whole percent.
    Percentage GetProportionalPatch() const;
    // Stores the level, at most 200 %, as a 16.16 factor.
    void SetProportionalPatch(Percentage level);

    void SetUserNum(UserNum const& number) { userNum = number; }

    // The update right on the fixture's zones, where other items ask for
    // the write right.
    bool HasWriteAccess() const override;
    // 3 for a conventional type, 2 for another, 0 when the type cannot be read.
    unsigned int GetDefaultZoneId() const override;

    // One bit per function id that the show's fixtures the user may
    // execute offer to schedules.
    static void GetFunctionsInSchedule(qor::bitvec& functions);

    // A new fixture of the type with the user number, sharing the type
    // body's parameters, added to the fixture array; its id, or -1 with a
    // line of severity 2 in the progress and an Error when nothing was
    // added. User numbers are not tested for clashes: the caller picks them.
    static Comm::ObjectId Create(unsigned int typeId, UserNum const& number, Comm::Database& database,
                                 Task::Progress& progress);
    // The same, marked as part `partIndex` of the compound type, whose whole
    // stands for by `mainFixId` (part 0 stands for itself), through the show
    // database's selected edit session.
    static Comm::ObjectId CreatePart(unsigned int compoundTypeId, unsigned int mainFixId, int partIndex,
                                     unsigned int typeId, UserNum const& number, Comm::Database& database,
                                     Task::Progress& progress);

    TypeId typeId;
    SharedParamIds sharedParamIds;
    PatchRecords patchRecords;
    SwapAxesStatus swapAxesStatus = SwapAxesStatus_No;
    bool xyzCalibration = false;
    UserNum userNum;
    InvertAxesStatus invertAxesStatus = InvertAxesStatus_None;
    bool hsCalibration = false;
    // The proportional patch level as a 16.16 factor.
    Percentage proportionalPatch{FullPatch};
    qor::gstring comment;
    PreviewPackageId m_previewPackageId;
    CompoundTypeId m_compoundTypeId;
    // The fixture that stands for the whole compound fixture.
    FixId m_compoundFixId;
    unsigned int m_compoundPartIndex = 0xFFFFFFFF;
    FixtureIconImage m_iconImage = FixtureIconImage_Circle;
    FixtureIconSize m_iconSize = FixtureIconSize_Medium;
    UserColor m_color;

    static xtti::member_map const member_list;
};

using FixtureRef = Comm::ObjectRef<Fixture>;

// "Fixture" below "Lumadex", every severity on.
Os::Log::Context const& FixtureLogContext();

// Keeps the unit and its registrations linked.
void FixtureLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::UserNumRange);
XTTI_DECLARE(Lumadex::InvertAxesStatus);
XTTI_DECLARE(Lumadex::SwapAxesStatus);
XTTI_DECLARE(Lumadex::FixtureUsage);
XTTI_DECLARE(Lumadex::Fixture);
