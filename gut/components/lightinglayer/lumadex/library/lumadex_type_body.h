#pragma once

#include "lightinglayer/lumadex/abstract/colourmatcher.h"
#include "lightinglayer/lumadex/library/lumadex_drivers.h"
#include "lightinglayer/lumadex/library/lumadex_func_ref.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/ptr.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <list>
#include <set>

namespace Comm {
class Database;
}

namespace Lumadex {

// One setting of a combination: a range of a feature of a function.
class SettingComboEl {
public:
    // Any range of the feature.
    static constexpr unsigned int AnyRange = 0xFFFFFFFF;

    static xtti::member_map const member_list;

    bool operator==(SettingComboEl const&) const = default;

    unsigned GetTypeCode_private() const { return 262; }

    FuncId funcId;
    FeatureId featureId;
    ParamRangeId paramRangeId{AnyRange};
    bool isTouched = false;
};

using SettingCombo = qor::vector<SettingComboEl>;
using SettingComboVec = qor::vector<SettingCombo>;

// A named list of function features that media servers show a preview of.
class FunctionPreview {
public:
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 1356; }

    FuncRefVector functions;
    qor::gstring name;
};

using FunctionPreviewList = std::list<FunctionPreview>;

// What drives and programs fixtures of a type: its parameters, DMX drivers,
// colour matcher, the settings it cannot take together with the ways out of
// each, and its previews. Stored under its type's id.
//
// The lookups by function go to the current show's parameters.
class TypeBody : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 268;
    static constexpr unsigned int ArrayId = 36;
    static constexpr unsigned int NoParameter = 0xFFFFFFFF;
    static constexpr unsigned int NoFeature = 0xFFFFFFFF;

    static xtti::member_map const member_list;

    TypeBody() = default;
    // Every member; the matcher duplicated, of its own dynamic type.
    TypeBody(TypeBody const& other);
    TypeBody& operator=(TypeBody const& other);
    ~TypeBody() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // The first of the owned parameters, in order, that serves the function;
    // NoParameter for none. Throws Comm::not_ready when a parameter it
    // looks at is missing from the current show (or there is no show).
    unsigned int FuncId2ParamId(unsigned int funcId) const;
    // That parameter's default feature; NoFeature for none. Never throws.
    unsigned int GetParamDefaultFeatureId(unsigned int funcId) const;
    // The functions of the owned parameters that the function's parameter
    // excludes, ascending, each once. Throws Comm::not_ready for a function
    // the body does not serve and for a missing parameter.
    std::set<unsigned int> CheckMutexFuncs(unsigned int funcId) const;
    // The same for the parameters it releases from exclusion.
    std::set<unsigned int> CheckUnmutexFuncs(unsigned int funcId) const;

    FunctionPreviewList const& GetFunctionPreviews() const { return m_functionPreviews; }
    // The first preview of exactly these references, in this order; an
    // empty preview for none.
    FunctionPreview GetFunctionPreview(FuncRefVector const& functions) const;
    // Appended even when an equal one is there.
    void AddFunctionPreview(FunctionPreview& preview) { m_functionPreviews.push_back(preview); }
    void RemoveFunctionPreviews() { m_functionPreviews.clear(); }

    // One step of building the lookup grid of the CMY matcher of body
    // `typeId`, on the copy the database's selected session holds, so that
    // whoever reads the stored body keeps an unchanged matcher until the
    // session commits. True while more steps are needed; false, changing
    // nothing, without a session, without that body or without a CMY
    // matcher, and once the grid is complete.
    static bool CreateColourLookup(Comm::Database& database, unsigned int typeId, LookupSize size, int& percent);

    // The process's one schema of the bodies array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    OwnedParamIds ownedParamIds;
    Drivers drivers;
    qor::ptr<ColourMatcher> pColourMatcher;
    SettingComboVec invalidSettingComboVec;
    // Entry i leads out of invalid combination i.
    SettingComboVec escapeComboVec;
    bool isAccessory = false;
    FunctionPreviewList m_functionPreviews;
    PreviewPackageId m_previewPackageId;

private:
    // The functions of the parameters whose bits `mask` of funcId's
    // parameter sets.
    std::set<unsigned int> FuncsOfBits(unsigned int funcId, qor::bitvec Parameter::*mask) const;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::SettingComboEl);
XTTI_DECLARE(Lumadex::SettingCombo);
XTTI_DECLARE(Lumadex::SettingComboVec);
XTTI_DECLARE(Lumadex::FunctionPreview);
XTTI_DECLARE(Lumadex::FunctionPreviewList);
XTTI_DECLARE(Lumadex::TypeBody);
