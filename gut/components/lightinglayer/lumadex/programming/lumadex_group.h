#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/programming/lumadex_active_condition.h"
#include "lightinglayer/lumadex/programming/lumadex_playback_options.h"
#include "lightinglayer/lumadex/programming/lumadex_usage_records.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"

#include <set>

namespace Lumadex {

// A named, numbered set of fixtures that the user programs once: the head
// in the groups array, filed in the groups' directory, with the group's
// flags, its usage records, the condition tree of an active group and its
// playback options. Its fixtures are its body's, under the same id.
class Group : public DirectoryItem {
public:
    static constexpr xtti::type_code TypeCode = 446;
    static constexpr unsigned int ArrayId = GROUP_ID_SPACE;
    static constexpr unsigned int DirectoryObject = 8;
    static constexpr unsigned int Zone = 4;

    static xtti::member_map const member_list;

    Group();
    // A copy owns copies of the usage records and the condition tree: a
    // group copied for an edit leaves the shared original whole.
    Group(Group const& other);
    Group& operator=(Group const& other);
    ~Group() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    unsigned int GetDefaultZoneId() const override { return Zone; }
    unsigned int GetArrayId() const override { return GROUP_ID_SPACE; }
    DirectoryId GetDirectoryId() const override { return DirectoryId(1, DirectoryObject); }

    // The process's one schema of the array, made on the first call; its
    // start-up makes and refreshes the groups' directory.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    // The fixture questions asked of a group: each walks the fixtures of
    // the group `groupId`'s resolved selection in ascending fixture id,
    // whatever group it is called on. A fixture that is missing raises the
    // database's error. The operations that answer for the first fixture
    // answer as for a fixture without the function in an empty group.

    // Always empty: a group excludes nothing.
    std::set<unsigned int> const& CheckMutexFuncs(unsigned int funcId) const;
    std::set<unsigned int> const& CheckUnmutexFuncs(unsigned int funcId) const;
    // Whether any fixture's first parameter of the function has the feature
    // with a range.
    bool CheckFeatureExists(unsigned int feature, unsigned int funcId, unsigned int groupId) const;
    bool CorrectInvalidCombo(unsigned int funcId, unsigned int feature, unitval newValue, unitval oldValue,
                             SettingComboList& list, unsigned int groupId) const;
    void GetInvalidComboFuncs(unsigned int funcId, unsigned int feature, unitval value, SettingComboList& list,
                              unsigned int groupId) const;
    void WrapFeature(unsigned int funcId, unsigned int feature, unitval overshoot, bool upward, unitval& out,
                     unsigned int groupId) const;
    void BumpFeatureValue(unsigned int funcId, unsigned int feature, unitval& value, bool forward,
                          unsigned int groupId) const;
    // What every fixture adds, in order; nothing is cleared first.
    void GetAvailableContinuousFeatures(unsigned int funcId, std::set<unsigned int>& features,
                                        unsigned int groupId) const;
    void GetAvailableDiscreteFeatures(unsigned int funcId, std::set<unsigned int>& features,
                                      unsigned int groupId) const;
    void GetAvailableUnaryFeatures(unsigned int funcId, std::set<unsigned int>& features, unsigned int groupId) const;
    void GetAvailableDiscreteFeatureSettings(unsigned int funcId, unsigned int feature,
                                             qor::vector<UnitValue>& settings, unsigned int groupId) const;
    // Note the group id first.
    unsigned int GetParamFeatureDefaultVal(unsigned int groupId, unsigned int funcId, unsigned int feature) const;
    // The first fixture that has a default feature; the last one's answer
    // when none has. An empty group leaves the outputs as they are.
    void GetParamDefaultValue(unsigned int funcId, unsigned int groupId, unsigned int& feature, UnitValue& value) const;
    unsigned int GetParamDefaultFeatureId(unsigned int funcId, unsigned int groupId) const;
    // The fixture result nearest the value, the lowest fixture's among
    // equally near ones, with the limit flags of the fixtures that give it
    // ANDed; 0xFFFF with both flags set when no fixture has the feature.
    // False, nothing set, for a discrete feature.
    bool CalculateValueInRange(unsigned int funcId, unsigned int feature, unitval const& value, unitval& result,
                               bool& atMin, bool& atMax, bool& wrapped, unsigned int groupId) const;

    bool isEmbeddable = false;
    bool isAuto = false;
    UsageRecordsPtr pUsageRecords;
    ActiveConditionIntersectionPtr pActiveGroup;
    GroupOptions options;
};

// The show's directory of its groups, object 8 of the directories.
class GroupDirectory : public PublicDirectory {
public:
    static constexpr xtti::type_code TypeCode = 447;
    static constexpr unsigned int NameText = 148;

    static xtti::member_map const member_list;

    GroupDirectory();

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
};

// "Group" below "Lumadex".
Os::Log::Context const& GroupLogContext();

// Keeps the unit and its registrations linked.
void GroupLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::Group);
XTTI_DECLARE(Lumadex::GroupDirectory);
