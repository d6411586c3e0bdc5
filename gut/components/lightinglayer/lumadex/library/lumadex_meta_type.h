#pragma once

#include "lightinglayer/lumadex/abstract/colourmatcher.h"
#include "lightinglayer/lumadex/basics/lumadex_actval.h"
#include "lightinglayer/lumadex/library/lumadex_meta_dmx.h"
#include "lightinglayer/lumadex/library/lumadex_meta_param.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/ptr.h"
#include "system/qorlib/string.h"
#include "system/qorlib/text.h"
#include "system/qorlib/value_list.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <set>

namespace Lumadex {

class Function;
class TypeBody;

// A block of a definition's footprint that is patched on its own.
class MetaPatchPoint {
public:
    static constexpr xtti::type_code TypeCode = 1045;
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return TypeCode; }

    unsigned short startChan = 0xFFFF;
    unsigned short footprint = 0xFFFF;
};

// The setting of one function inside a combination.
class MetaSettingComboEl {
public:
    static constexpr xtti::type_code TypeCode = 1046;
    static constexpr unsigned int Every = 0xFFFFFFFF;
    static xtti::member_map const member_list;

    // Whether the setting is the default value of the function's default
    // feature, or any value of it. Throws when the current show lacks the
    // function.
    bool IsAtDefaultVal() const;
    // The higher library priority first. Throws as IsAtDefaultVal.
    bool operator<(MetaSettingComboEl const& other) const;

    unsigned GetTypeCode_private() const { return TypeCode; }

    unsigned int funcId = 0xFFFFFFFF;
    // Any value of the function.
    bool isTouched = false;
    unsigned int featureId = Every;
    unsigned int rangeId = Every;
    // Invalid: any value.
    ActValRange actValRange;
};

using MetaSettingComboEls = qor::value_list<MetaSettingComboEl>;

// One combination of settings a fixture cannot take, and the settings that
// lead out of it.
class MetaSettingCombo {
public:
    static constexpr xtti::type_code TypeCode = 1047;
    static xtti::member_map const member_list;

    MetaSettingComboEl const* GetInvalidElement(unsigned int funcId) const;
    MetaSettingComboEl const* GetEscapeElement(unsigned int funcId) const;
    // The same functions, features, ranges and touch flags; the real-world
    // values are not compared.
    bool HasIdenticalInvalidSettings(MetaSettingCombo const& other) const;
    // The functions are looked up in the current show, throwing for one it
    // lacks.
    bool HasInvalidSettingAtDefault(unsigned int funcId) const;
    bool ContainsSlotElement() const;

    unsigned GetTypeCode_private() const { return TypeCode; }

    MetaSettingComboEls invalidSettings;
    MetaSettingComboEls escapeSettings;
};

using MetaSettingCombos = qor::value_list<MetaSettingCombo>;

// A real function that a virtual function drives.
class VirtualFuncAffectedData {
public:
    static constexpr xtti::type_code TypeCode = 1066;
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return TypeCode; }

    unsigned int funcId = 0xFFFFFFFF;
    unsigned int featureId = 0xFFFFFFFF;
    bool isWrap = false;
};

using VirtualFuncAffectedDatas = qor::vector<VirtualFuncAffectedData>;

// One row of a definition's DMX input table, as its author entered it.
class MetaTypeDmxInputRow {
public:
    static constexpr xtti::type_code TypeCode = 1064;
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return TypeCode; }

    bool isVirtualFunc = false;
    unsigned int funcId = 0xFFFFFFFF;
    unsigned int featureId = 0xFFFFFFFF;
    bool isWildcardFeature = false;
    ActValRange actValRange;
    bool isWrap = false;
    bool isWildcardRange = false;
    unsigned short outRecIdx = 0xFFFF;
    unsigned short dmxFlags = 0;
    unsigned int dmxField1 = 0xFFFFFFFF;
    // 0xFFFFFFFF: a fixed value.
    unsigned int dmxField2 = 0xFFFFFFFF;
    DmxQualifier dmxQualifier;
    MetaSettingComboEls escapeSettings;
    VirtualFuncAffectedDatas affectedFuncData;
};

using MetaPatchPoints = qor::vector<MetaPatchPoint>;
using MetaDmxOutRecs = qor::vector<MetaDmxOutRec>;
using MetaTypeDmxInputRows = qor::vector<MetaTypeDmxInputRow>;

// The stored fixture definition of a type, under its type's archive id:
// what its author entered, and the working data that compiling it into the
// show's type, parameters and DMX drivers derives, which is never stored.
class MetaType : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 1048;
    static constexpr unsigned int ArrayId = 40;
    static constexpr unsigned int NotSpecified = 0xFFFFFFFF;
    static constexpr unsigned int NoPatchPoint = 0xFFFFFFFF;
    // The status of a definition that names none.
    static constexpr TypeStatus NoStatus = static_cast<TypeStatus>(-1);

    static xtti::member_map const member_list;

    MetaType() { Clean(); }
    // Every member, working ones included; each holds a colour matcher of
    // its own.
    MetaType(MetaType const& other);
    MetaType& operator=(MetaType const& other);
    ~MetaType() override = default;

    qor::gstring GetName() const override { return name; }
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // The identification, status, footprint and its records emptied, the
    // working data dropped but for the two texts.
    void Clean();
    // A line "    Warning: " and the text.
    void AddWarning(qor::text_base<wchar_t> const& text) const;

    MetaParam const* FindMetaParam(unsigned int funcId) const;
    MetaParam* FindMetaParam(unsigned int funcId);
    MetaParam& FindOrAddMetaParam(Function const& function, unsigned int funcId);
    // The first patch point that holds the channel; NoPatchPoint for none.
    unsigned int Channel2PatchPointIdx(unsigned short channel) const;
    // Whether cyan is among the functions, which calibrated colour needs.
    bool NeedsColCalData() const;

    // Compiles the input rows into the working data, which it empties
    // first, so that every run gives the same result. Throws at the first
    // fault: qor::exception with the text of the stage, or the database's
    // exception for a missing function.
    void ProcessData();
    void CheckAllDataPresent() const;
    void ProcessDmxInputRows();
    // Makes each function of the entry's qualifier aware of the entry,
    // twines the functions involved and records an invalid combination.
    void ProcessQualifier(MetaParam& param, MetaParamFeature& feature, ActValRange const& range,
                          MetaDmxEntry const& entry, MetaSettingComboEls const& escapeSettings);
    void CheckAndSortParams();

    // Twines the two functions' parameters, dropping an exclusion between
    // them whichever side lists it; the lower priority value keeps the
    // driver.
    void TwineMetaParams(unsigned int a, unsigned int b);
    // Hue and saturation over the three colour-mixing functions.
    void CreateAbstractFunctionParams();
    // Parameters that drive one out record differently exclude each other.
    void CalculateLocalMutexParams();
    // A parameter and its twined associate exclude the same parameters.
    void CalculateAssociateMutexParams();
    void CalculateAbstractMutexParams();
    void CreateParamUnmutexFunctions();

    // The invalid combination(s) of one qualified row.
    void AddInvalidCombo(unsigned int funcId, unsigned int featureId, ActValRange const& range,
                         DmxQualifier const& qualifier, MetaSettingComboEls const& escapeSettings);
    void ProcessInvalidCombos();
    // The channel offsets, ascending, that no leading parameter drives.
    // Throws qor::exception for an offset outside the summed footprint.
    void GetUnassertedOnClearChans(qor::vector<unsigned short>& chans) const;
    // False, with the reason in errorText, when a channel finds no donor.
    bool CreateCleanupFuncs();
    void CreateMetaDmxDrivers();

    // The show type of the processed definition: a new head and body, the
    // caller's, made only once every check passed. `paramIds` holds the
    // show parameter of each of metaParams, in order. The body takes a copy
    // of the colour matcher.
    void MakeLumadexType(Type*& pType, TypeBody*& pBody, qor::vector<unsigned int> paramIds) const;

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    qor::gstring name;
    unsigned int manuId = NotSpecified;
    unsigned int productId = NotSpecified;
    unsigned int zub2productId = NotSpecified;
    unsigned int configId = NotSpecified;
    unsigned int firmwareId = 0;
    unsigned int revisionId = NotSpecified;
    qor::gstring author;
    qor::gstring dateModified;
    qor::gstring notes;
    TypeStatus status = NoStatus;
    unsigned int dmxFootprint = 0;
    MetaPatchPoints metaPatchPoints;
    MetaDmxOutRecs outRecs;
    qor::vector<unsigned short> unusedChans;
    MetaTypeDmxInputRows dmxInputRows;
    qor::vector<qor::gstring> protocols;
    unsigned int outputs = 0;
    std::set<qor::gstring> personalityIDs;

    // Working data.
    MetaParams metaParams;
    MetaSettingCombos invalidCombos;
    qor::vector<MetaDmxDriver> metaDmxDrivers;
    // Supplied by whoever loads calibration for the definition; handed on
    // to the generated type body.
    qor::ptr<CMYColourMatcher> colourMatcher;
    mutable qor::gstring warnings;
    qor::gstring errorText;
};

// Keeps this unit's registrations linked.
void MetaTypeLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::MetaPatchPoint);
XTTI_DECLARE(Lumadex::MetaSettingComboEl);
XTTI_DECLARE(Lumadex::MetaSettingComboEls);
XTTI_DECLARE(Lumadex::MetaSettingCombo);
XTTI_DECLARE(Lumadex::VirtualFuncAffectedDatas);
XTTI_DECLARE(Lumadex::VirtualFuncAffectedData);
XTTI_DECLARE(Lumadex::MetaTypeDmxInputRow);
XTTI_DECLARE(Lumadex::MetaParams);
XTTI_DECLARE(Lumadex::MetaSettingCombos);
XTTI_DECLARE(Lumadex::MetaPatchPoints);
XTTI_DECLARE(Lumadex::MetaDmxOutRecs);
XTTI_DECLARE(Lumadex::MetaTypeDmxInputRows);
XTTI_DECLARE(Lumadex::MetaType);
