#pragma once

#include "lightinglayer/lumadex/library/lumadex_drivers.h"
#include "lightinglayer/lumadex/library/lumadex_param_feature.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/os/oslog.h"
#include "system/qorlib/bitvec.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

namespace Comm {
class Database;
}

namespace Task {
class Progress;
}

namespace Lumadex {

class Function;
class OwnedParamIds;

// One function of a fixture type, as the type drives it: a parameter
// feature per feature of the function, its default feature, the parameters
// it excludes and the DMX driver behind it. Read from an archive, its
// features' placeholder crossfade paths are resolved through the database
// the stream reads into.
class Parameter : public UndoableShowItem {
public:
    static constexpr xtti::type_code TypeCode = 243;
    static constexpr unsigned int ArrayId = 15;
    static constexpr unsigned int NoFeature = 0xFFFFFFFF;

    static xtti::member_map const member_list;

    Parameter() = default;
    Parameter(Parameter const&) = default;
    Parameter& operator=(Parameter const&) = default;
    ~Parameter() override = default;

    // The name of its function in the current show; "(Unknown)" without one.
    qor::gstring GetName() const override;
    // Its own default feature when that has ranges; else, through its
    // function in the current show, the function's default feature, or when
    // that has no ranges either the first feature that has; 0xFFFFFFFF for
    // none.
    unsigned int GetDefaultFeatureId() const;
    // The same with the function of the current show already at hand (null
    // for none), for a caller that walks many parameters.
    unsigned int GetDefaultFeatureId(Function const* function) const;
    // Appends default features until there is one for each feature of the
    // function in the database, as the database's selected session sees
    // it; false, changing nothing, without that function.
    bool CreateFeatures(Comm::Database& database);

    // The registry's class forms; reading a tagged stream resolves the
    // features' crossfade paths through the stream's database.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

    // The process's one schema of the parameters array, made on the first call.
    static Comm::SchemaRef GetSchema();

    // Adds a copy of each listed source parameter to the target's selected
    // session under a new id, after merging its function into the target,
    // with a feature for each of the target function's; the new ids in the
    // list's order (a repeated id copied again), or an empty list on any
    // failure, what was added before it staying in the session.
    static OwnedParamIds Copy(OwnedParamIds const& ids, Comm::Database& source, Comm::Database& target,
                              Task::Progress& progress);

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // The parameters of the current show; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    // Entry i for the function's feature i.
    ParamFeatures paramFeatures;
    FuncId funcId;
    // An index into paramFeatures.
    unsigned int defaultFeatureId = NoFeature;
    unsigned int timingParamId = 0;
    // Bit i: exclusive with the parameter at position i of the type body's
    // owned parameters.
    qor::bitvec mutexParams;
    qor::bitvec unmutexParams;
    DriverId driverId;
    bool releasable = true;

private:
    // Whether the feature exists and has ranges.
    bool IsUsable(unsigned int featureId) const;
    // Resolves each feature's path through the database of a tagged stream.
    void FixUpCrossfadePaths(qor::istream& s);
};

using OwnedParamId = ArrayObjectId<PARAM_ID_SPACE>;

// The parameters a type body owns, in its order.
class OwnedParamIds : public qor::vector<OwnedParamId> {
public:
    static xtti::member_map const member_list;

    // The first entry whose parameter in the current show serves the function.
    iterator Find(unsigned int functionId);
    const_iterator Find(unsigned int functionId) const;

    unsigned GetTypeCode_private() const { return 246; }
};

// One parameter a fixture uses: its id, its function, and whether the
// fixture owns the parameter object or shares its type body's.
class SharedParamId {
public:
    static constexpr xtti::type_code TypeCode = 247;
    // The first archive version that stores the function.
    static constexpr unsigned int FuncIdVersion = 3;

    static xtti::member_map const member_list;

    // Archives before version 3 hold no function: it comes from the
    // parameter in the stream's database.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

    unsigned GetTypeCode_private() const { return TypeCode; }

    ParamId paramId;
    FuncId funcId;
    bool isOwner = false;

private:
    // Takes the function from the parameter of an archive that lacks it.
    void Upgrade(qor::istream& s);
};

// The parameters a fixture uses.
class SharedParamIds : public qor::vector<SharedParamId> {
public:
    static xtti::member_map const member_list;

    // The first entry whose parameter in the current show serves the
    // function, by the parameter's own function.
    iterator Find(unsigned int functionId);
    const_iterator Find(unsigned int functionId) const;

    unsigned GetTypeCode_private() const { return 248; }
};

// "Parameter" below "Lumadex".
Os::Log::Context const& ParameterLogContext();

// Keeps this unit's registrations linked, and those of the features.
void ParameterLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::Parameter);
XTTI_DECLARE(qor::vector<Lumadex::OwnedParamId>);
XTTI_DECLARE(Lumadex::OwnedParamIds);
XTTI_DECLARE(Lumadex::SharedParamId);
XTTI_DECLARE(qor::vector<Lumadex::SharedParamId>);
XTTI_DECLARE(Lumadex::SharedParamIds);
