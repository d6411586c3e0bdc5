#pragma once

#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/library/lumadex_feature.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/ptr.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <cstdint>
#include <vector>

namespace Lumadex {

// How a function takes part in a group of functions.
enum class FunctionGroupType : unsigned int {
    NONE = 0,
    SELECTSPINOFFSET = 1,
    SPLIT = 2,
    MODAL = 3,
};

// A function's membership of a group: its kind, the buddy function and
// whether it leads the group.
class FunctionGroupInfo {
public:
    static xtti::member_map const member_list;

    bool operator==(FunctionGroupInfo const&) const = default;

    unsigned GetTypeCode_private() const { return 212; }

    FunctionGroupType type = FunctionGroupType::NONE;
    FuncId buddyId;
    bool isMaster = false;
};

// An in-memory key that orders by its last word alone.
class FunctionKey {
public:
    FunctionKey(unsigned int third, unsigned int fourth) : words{0, 0, third, fourth} {}

    bool operator<(FunctionKey const& other) const { return words[3] < other.words[3]; }

    std::uint32_t words[4];
};

// One controllable function of fixture types (intensity, pan, a colour
// wheel): its kind, its features addressed by index and the functions it is
// tied to. Its object id is its FuncId. The mutually exclusive functions and
// the default actual values given with its features live in memory only.
class Function : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 214;
    static constexpr unsigned int ArrayId = 11;
    static constexpr unsigned int NoFeature = 0xFFFFFFFF;
    static constexpr unsigned int NoFunction = 0xFFFFFFFF;

    static xtti::member_map const member_list;

    Function() = default;
    // With as many default features as `featureCount` says; a null name is empty.
    Function(wchar_t const* functionName, Kind::Value functionKind, unsigned int defaultFeatureId,
             unsigned int featureCount);
    // Every member, the group info and the features' range data duplicated.
    Function(Function const& other);
    Function& operator=(Function const& other);
    ~Function() override = default;

    void Set(unsigned int associate, unsigned int multiple);
    void Set(qor::gstring const& functionName, unsigned int functionKind, unsigned int associate,
             unsigned int multiple);
    // Appends a copy of the feature, and its default actual value.
    void AddFeature(Feature const& feature, int defaultActVal);
    // Makes this function (id `thisId`) and `other` (id `otherId`) mutually
    // exclusive, in memory. A function is never exclusive with itself or with
    // its associate or multiple function, either way round: that is logged
    // and changes nothing.
    void AddMutexFunc(unsigned int thisId, Function& other, unsigned int otherId);

    unsigned short Priority() const { return priority; }
    // Ascending, each once.
    std::vector<unsigned int> const& MutexIds() const { return mutexIds; }
    qor::gstring GetName() const override { return name; }
    bool FeatureIsValid(unsigned int index) const { return index < features.size(); }
    // An empty feature, shared, for an index past the features.
    Feature const& FindFeature(unsigned int index) const;
    // The first feature named so, letter case and blanks aside.
    unsigned int FindFeatureId(wchar_t const* featureName) const;
    // Whether both features exist and have the same unit.
    bool CompareFeatureUnits(unsigned int first, unsigned int second) const;
    // Whether the feature's unit in the database is a discrete one.
    bool IsFeatureDiscrete(unsigned int index, Comm::Database const& database) const;
    // The default feature's default actual value: the one given with it, or
    // its default value converted through its unit in the current show (0
    // without that unit or without a current show).
    int DefFeatureDefaultActVal() const;

    // The first function of exactly that name in the database's functions;
    // 0xFFFFFFFF for none, or without a functions array (logged).
    static unsigned int Name2Id(Comm::Database const& database, wchar_t const* functionName);
    // The process's one schema of the functions array, made on the first call.
    static Comm::SchemaRef GetSchema();

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    // Keep the functions of the built-in user kind of the function's kind,
    // as it is now, in step with the array.
    void OnAdd(Comm::EditSession& session, unsigned int id) const override;
    void OnRemove(Comm::EditSession& session, unsigned int id) const override;

    // The functions of the current show; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    qor::gstring name;
    Kind kind;
    qor::gstring familyName;
    bool hideFamilyName = false;
    qor::gstring subName;
    // The fixture-type compiler orders parameters by ascending priority.
    unsigned short priority = 0xFFFF;
    unsigned int sortingId = 0xFFFFFFFF;
    FeatureId defaultFeature;
    FuncId associateFuncId;
    FuncId multipleFuncId;
    qor::vector<Feature> features;
    qor::ptr<FunctionGroupInfo> pGroupInfo;

private:
    std::vector<unsigned int> mutexIds;
    std::vector<int> featureDefaultActVals;
};

// "Function" below "Lumadex".
Os::Log::Context const& FunctionLogContext();

// Keeps this unit's registrations linked.
void FunctionLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::FunctionGroupType);
XTTI_DECLARE(Lumadex::FunctionGroupInfo);
XTTI_DECLARE(qor::ptr<Lumadex::FunctionGroupInfo>);
XTTI_DECLARE(Lumadex::Function);
