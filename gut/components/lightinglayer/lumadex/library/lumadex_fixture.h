#pragma once

#include "lightinglayer/lumadex/basics/lumadex_user_color.h"
#include "lightinglayer/lumadex/basics/lumadex_usernum.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/schema/comm_schema.h"
#include "system/os/oslog.h"
#include "system/qorlib/bitvec.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/dlist.h"
#include "system/qorlib/string.h"
#include "system/xtti/glue.h"
#include "system/xtti/percentage.h"

#include <cstdint>
#include <set>
#include <vector>

namespace Comm {
class Database;
class Server;
} // namespace Comm

namespace Task {
class Progress;
}

namespace Lumadex {

// One function's setting as the caller of the invalid-combination
// corrections holds it; the corrections set `changed` on what they change.
class SettingComboUnitVal : public qor::dlist_node<SettingComboUnitVal> {
public:
    SettingComboUnitVal() = default;
    SettingComboUnitVal(unsigned int function, unsigned int feature, unitval setting)
        : funcId(function), featureId(feature), value(setting)
    {}

    unsigned int funcId = 0xFFFFFFFF;
    unsigned int featureId = 0;
    unitval value = 0;
    bool changed = false;
};

// The caller's settings, looked up by the first entry of a function.
using SettingComboList = qor::owner_dlist<SettingComboUnitVal>;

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

    // Feature values. A feature index is a position in the function's
    // parameter's features; a feature is usable when it exists and has a
    // range. Without a parameter nothing is added and the results are -1,
    // 0, false or an output left as it was.

    // Add the index of every usable feature of unit 8; of a continuous unit;
    // of a discrete unit other than 8.
    void GetAvailableUnaryFeatures(unsigned int funcId, std::set<unsigned int>& features) const;
    void GetAvailableContinuousFeatures(unsigned int funcId, std::set<unsigned int>& features) const;
    void GetAvailableDiscreteFeatures(unsigned int funcId, std::set<unsigned int>& features) const;
    // Append each range's first value (labels: each labelled value) of a
    // usable feature that the vector does not hold yet.
    void GetAvailableDiscreteFeatureSettings(unsigned int funcId, unsigned int feature,
                                             qor::vector<UnitValue>& settings) const;
    bool LabelValuesAvailable(unsigned int funcId, unsigned int feature) const;
    void GetAvailableLabelValueSettings(unsigned int funcId, unsigned int feature,
                                        qor::vector<UnitValue>& settings) const;
    unsigned int GetParamDefaultFeatureId(unsigned int funcId) const;
    unsigned int GetParamFeatureDefaultVal(unsigned int funcId, unsigned int feature) const;
    void GetParamFeatureDefaultValue(unsigned int funcId, unsigned int feature, UnitValue& value) const;
    // The default feature and its default value; for a function no fixture
    // carries itself, the library function's. -1 and an invalid value
    // without either.
    void GetParamDefaultValue(unsigned int funcId, unsigned int& feature, UnitValue& value) const;
    UnitRange GetRange(unsigned int funcId, unsigned int feature) const;
    // Note the order: the feature first. For a function no fixture carries
    // itself, whether the library function has the feature.
    bool CheckFeatureExists(unsigned int feature, unsigned int funcId) const;
    unsigned int Unitval2RangeId(unsigned int funcId, unsigned int feature, unitval value) const;
    // The first value of the next or previous range, cyclic; 0xFFFFFFFF,
    // logged, for a value in no range.
    void BumpFeatureValue(unsigned int funcId, unsigned int feature, unitval& value, bool forward) const;
    // The limits, whether the feature wraps and whether it has several
    // ranges; a discrete feature's limits are 0xFFFF, it does not wrap, and
    // `severalRanges` is left alone. False, nothing set, without the
    // function, the parameter or a usable feature.
    bool GetFeatureData(unsigned int funcId, unsigned int feature, unitval& minimum, unitval& maximum, bool& canWrap,
                        bool& severalRanges) const;
    // The value an overshoot of `overshoot` past the maximum (upward) or
    // below the minimum lands on, taken modulo the span.
    void WrapFeature(unsigned int funcId, unsigned int feature, unitval overshoot, bool upward, unitval& out) const;
    // Brings the value into the feature's ranges. The caller sets `atMin`
    // and `atMax`; one left set tells that the result is that limit, clamped
    // to. False, nothing set, when no result can be given.
    bool CalculateValueInRange(unsigned int funcId, unsigned int feature, unitval const& value, unitval& result,
                               bool& atMin, bool& atMax, bool& wrapped) const;

    // Invalid combinations. The combinations and escapes point into `body`,
    // the fixture's type body, and stay valid while it holds it.
    void GetInvalidCombos(Comm::ObjectId funcId, unsigned int feature, unitval value,
                          qor::vector<SettingCombo const*>& combos, qor::vector<SettingCombo const*>& escapes,
                          Comm::ConstObjectRef<TypeBody>& body) const;
    // Appends an entry, feature 0, for each other function of the
    // combinations the value enters, each function once per call.
    void GetInvalidComboFuncs(unsigned int funcId, unsigned int feature, unitval value, SettingComboList& list) const;
    // Whether the list fulfils every setting of the combination that
    // belongs to a function other than `funcId`.
    bool ComboMatches(SettingCombo const& combo, SettingComboList const& list, unsigned int funcId) const;
    // Moves the list's other functions to the escape's settings; true when
    // one was set.
    bool ApplyEscapeVals(SettingCombo const& escape, SettingComboList& list, unsigned int funcId) const;
    // Steps a colour-slot function, or resets another to its default, for
    // the first other function of the combination that it changes.
    bool ApplyDefaultBumpRule(SettingCombo const& combo, SettingComboList& list, unsigned int funcId,
                              bool forward) const;
    // Corrects the list so that no invalid combination holds with the new
    // value; false, the list as it was, when that cannot be done.
    bool CorrectInvalidCombo(unsigned int funcId, unsigned int feature, unitval newValue, unitval oldValue,
                             SettingComboList& list) const;
    // The functions exclusive with the function, and those of its
    // un-mutex set; empty for a function the fixture lacks. A parameter
    // object that is missing raises the database's error.
    std::set<unsigned int> CheckMutexFuncs(unsigned int funcId) const;
    std::set<unsigned int> CheckUnmutexFuncs(unsigned int funcId) const;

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
