// The fixture library's stored types in their plain binary form, as peers
// send them: the first byte picks the type, the rest is its form. Whatever
// reads as good writes back in a form that reads whole as the same bytes.

#include "lightinglayer/lumadex/library/lumadex_dmx_driver.h"
#include "lightinglayer/lumadex/library/lumadex_func_range.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/library/lumadex_meta_values.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/library/lumadex_user_kind.h"
#include "lightinglayer/lumadex/library/lumadex_wheel_template.h"
#include "testsupport/fuzz/PlainForms.h"

namespace {

// Units and their lists, features and their parts, functions, wheelsets,
// parameter features and their parts, parameters and their id lists, the
// lists of the DMX records, unit values, function values, ranges, offsets
// and references with their lists, types, type bodies and their parts, the
// manufacturer table, user kinds, stored fixture definitions with every
// record and list of them, and the definitions' value records.
xtti::type_code const libraryCodes[] = {
    200,  28,   834,  209,  210,  208,  866,  214,  213,  1321, 1324, 1326, 204,  205,  1081, 249,
    250,  251,  252,  243,  245,  247,  280,  248,  227,  228,  235,  230,  276,  277,  964,  202,
    215,  216,  217,  218,  1351, 1353, 1354, 267,  268,  263,  265,  1357, 261,  269,  270,  1306,
    1048, 1038, 1039, 1061, 1040, 1041, 1055, 1056, 1057, 1042, 1058, 1043, 1059, 1044, 1045, 1046,
    1050, 1047, 1067, 1066, 1064, 1051, 1052, 1053, 1054, 1065, 1026, 1027, 1028, 1029, 1030, 1062};
// Shared by the fuzz entry and the seeds, so both work from the same list of codes. A type seeded
// below needs its code in that list.
testsupport::fuzz::PlainForms const forms(libraryCodes);

} // namespace

// Called by libFuzzer over and over in one process, with C linkage so that it is found by name.
// The input goes to the shared forms unchanged, and 0 is the normal return.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    forms.Test(data, size);
    return 0;
}

// Builds small filled values from the parts up and seeds many parts both alone and inside what
// holds them. Values are carried forward: the wheelset preferences return in the user kind, the
// drivers in the type body, the qualifier in the definition's rows. A change to an early value
// therefore changes later seeds too.
void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Lumadex::Unit unit(L"Shutter", L"", 0, 0);
    unit.type = Lumadex::UnitType::Discrete;
    // One setting with a named kind and one with a default kind, so both cases are in the seed.
    unit.AddUnitSetting("Open", Lumadex::Kind(Lumadex::Kind::Beam));
    unit.AddUnitSetting("Closed", Lumadex::Kind());
    unit.controlDataVec.push_back(Lumadex::UnitControlData{2, 0x10000, 0x1999});
    forms.AddSeed(seeds, "unit", unit);
    forms.AddSeed(seeds, "unitsettings", unit.settings);
    forms.AddSeed(seeds, "unitcontroldata", unit.controlDataVec);

    Lumadex::Feature feature;
    feature.Set(L"Open", 3, 100);
    feature.actions.push_back(Lumadex::FeatureAction());
    // Fills the pointer so that the feature's form carries the data behind it. The pointer itself,
    // not the object, is what is seeded as "featurerange".
    feature.pAbstractData.reset(new Lumadex::AbstractFeatureData);
    forms.AddSeed(seeds, "feature", feature);
    forms.AddSeed(seeds, "featureactions", feature.actions);
    forms.AddSeed(seeds, "featurerange", feature.pAbstractData);

    Lumadex::Function function(L"Gobo", Lumadex::Kind::Beam, 0, 0);
    function.AddFeature(feature, 0);
    function.pGroupInfo.reset(new Lumadex::FunctionGroupInfo);
    forms.AddSeed(seeds, "function", function);
    forms.AddSeed(seeds, "features", function.features);
    forms.AddSeed(seeds, "functiongroup", function.pGroupInfo);

    Lumadex::WheelsetPrefs prefs;
    // One wheelset of two templates, the first made from 12 and the second left at its defaults.
    // The seed "wheel" takes the first.
    prefs.m_wheelsetTemplates.push_back({Lumadex::WheelTemplate(12), Lumadex::WheelTemplate()});
    forms.AddSeed(seeds, "wheel", prefs.m_wheelsetTemplates[0][0]);
    forms.AddSeed(seeds, "wheelsets", prefs.m_wheelsetTemplates);
    forms.AddSeed(seeds, "wheelsetprefs", prefs);

    Lumadex::ParamFeature paramFeature;
    Lumadex::ParamRange range;
    // The minimum, range, default and offset here are set with the same unit, 3, so the feature
    // agrees with itself. The label below reuses the range's own two values.
    range.unitMin.Set(3, 10);
    range.unitRange.Set(3, 20);
    paramFeature.paramRanges.push_back(range);
    paramFeature.defaultVal.Set(3, 15);
    paramFeature.offsetVal.Set(3, 0x8000);
    paramFeature.valueLabels.push_back(Lumadex::ValueLabelLookup(L"Half", range.unitMin, range.unitRange));
    forms.AddSeed(seeds, "unitrange", range.unitRange);
    forms.AddSeed(seeds, "unitoffset", paramFeature.offsetVal);
    forms.AddSeed(seeds, "valuelabels", paramFeature.valueLabels);
    forms.AddSeed(seeds, "paramrange", range);
    forms.AddSeed(seeds, "paramranges", paramFeature.paramRanges);
    forms.AddSeed(seeds, "paramfeature", paramFeature);

    Lumadex::Parameter parameter;
    parameter.funcId = 12;
    parameter.paramFeatures.push_back(paramFeature);
    // The vector starts empty, so this makes three entries, each true.
    parameter.mutexParams.resize(3, true);
    forms.AddSeed(seeds, "paramfeatures", parameter.paramFeatures);
    forms.AddSeed(seeds, "parameter", parameter);
    Lumadex::OwnedParamIds owned;
    owned.push_back(3);
    // The cast picks the plain vector as the type to seed, in place of the class around it. The
    // shared ids below are seeded in both ways, as the plain list and as their own class.
    forms.AddSeed(seeds, "ownedparamids", static_cast<qor::vector<Lumadex::OwnedParamId> const&>(owned));
    Lumadex::SharedParamIds shared;
    shared.push_back(Lumadex::SharedParamId());
    forms.AddSeed(seeds, "sharedparamid", shared[0]);
    forms.AddSeed(seeds, "sharedparamidlist", static_cast<qor::vector<Lumadex::SharedParamId> const&>(shared));
    forms.AddSeed(seeds, "sharedparamids", shared);

    Lumadex::DmxDrivers drivers;
    drivers.dmxDriverVec.push_back(Lumadex::DmxDriver());
    // This reference into the vector holds only while no further driver is added to dmxDriverVec.
    Lumadex::DmxDriver& driver = drivers.dmxDriverVec.back();
    driver.dmxDriverInputs.push_back(Lumadex::DmxDriverInput{0, 1, L"comment"});
    driver.dmxDriverOutputs.push_back(Lumadex::DmxDriverOutput{0});
    // Two generators for one input and one output. They split a byte in halves: base 0 with range
    // 127 reaches 127, and base 128 with range 127 reaches 255.
    for (unsigned short base : {0, 128}) {
        Lumadex::DmxGenerator generator;
        generator.dmxBase = base;
        generator.dmxRange = 127;
        generator.inputId = 0;
        driver.dmxGenerators.push_back(generator);
    }
    // Taken once the inputs, outputs and generators are in, so that the stored type is that of the
    // finished driver.
    driver.dmxDriverType = driver.Shape();
    drivers.dmxPatchPoints.push_back(Lumadex::DmxPatchPoint{Lumadex::DmxPatchPointId::Intensity, 2});
    drivers.dmxOutRecs.push_back(Lumadex::DmxOutRec());
    drivers.dmxOutRecs[0].dmxChannelOffsets.push_back(1);
    forms.AddSeed(seeds, "driverinputs", driver.dmxDriverInputs);
    forms.AddSeed(seeds, "driveroutputs", driver.dmxDriverOutputs);
    forms.AddSeed(seeds, "generators", driver.dmxGenerators);
    forms.AddSeed(seeds, "drivers", drivers.dmxDriverVec);
    forms.AddSeed(seeds, "patchpoints", drivers.dmxPatchPoints);
    forms.AddSeed(seeds, "outrecs", drivers.dmxOutRecs);
    forms.AddSeed(seeds, "patchaddress", Lumadex::PatchAddress{1, 511});

    forms.AddSeed(seeds, "unitvalue", Lumadex::UnitValue(8, 0x4001));
    // Made with ordinary fields and then marked invalid. It is seeded as its base class, and again
    // as the second of the function values, next to a valid one.
    Lumadex::FuncValue invalid(3, true, 1, 2);
    invalid.SetInvalid();
    forms.AddSeed(seeds, "funcbase", static_cast<Lumadex::FuncBase const&>(invalid));
    Lumadex::FuncValueVector values{Lumadex::FuncValue(12, false, 2, 0x8000), invalid};
    forms.AddSeed(seeds, "funcvalue", values[0]);
    forms.AddSeed(seeds, "funcvalues", values);
    forms.AddSeed(seeds, "funcrange", Lumadex::FuncRange(12, true, 0, 7));
    forms.AddSeed(seeds, "funcoffset", Lumadex::FuncOffset(12, false, 1, 0x8000));
    // Sized to one element up front, since refs[0] is written directly.
    Lumadex::FuncRefVector refs(1);
    refs[0].m_funcId = 12;
    forms.AddSeed(seeds, "funcref", refs[0]);
    forms.AddSeed(seeds, "funcrefs", refs);
    Lumadex::Type type;
    type.name = L"Spot";
    type.protocols.push_back(L"DMX");
    type.personalityIDs.insert(L"16bit");
    forms.AddSeed(seeds, "type", type);
    Lumadex::TypeBody body;
    body.ownedParamIds.push_back(3);
    // Brings in the driver set built above, so the body's form holds nested records and not just
    // empty lists.
    body.drivers.dmxDrivers = drivers;
    body.pColourMatcher.reset(new Lumadex::CMYColourMatcher);
    Lumadex::SettingComboEl element;
    element.funcId = 12;
    body.invalidSettingComboVec.push_back(Lumadex::SettingCombo());
    body.invalidSettingComboVec[0].push_back(element);
    // Assigned after the element is in, so that the escape list gets the filled combination too.
    body.escapeComboVec = body.invalidSettingComboVec;
    Lumadex::FunctionPreview preview;
    preview.functions.push_back(Lumadex::FuncRef{12, {1}});
    preview.name = L"Gobo";
    body.AddFunctionPreview(preview);
    forms.AddSeed(seeds, "typebody", body);
    forms.AddSeed(seeds, "settingcombo", body.invalidSettingComboVec[0]);
    forms.AddSeed(seeds, "settingcombos", body.invalidSettingComboVec);
    forms.AddSeed(seeds, "functionpreviews", body.m_functionPreviews);
    forms.AddSeed(seeds, "colourmatcher", body.pColourMatcher);
    Lumadex::ManufacturerInfo manufacturers;
    manufacturers.AddName(L"Zub");
    forms.AddSeed(seeds, "names", manufacturers.manufacturers);
    forms.AddSeed(seeds, "manufacturers", manufacturers);
    // Members not named in the initialiser keep their defaults.
    Lumadex::UserKind kind(Lumadex::DirectoryItemInit{.name = L"Mine", .whole = 8});
    kind.m_funcIds.insert(12);
    kind.m_wheelsetPrefs = prefs;
    forms.AddSeed(seeds, "userkind", kind);
    Lumadex::MetaType definition;
    definition.name = L"Spot";
    definition.author = L"Zub";
    definition.protocols.push_back(L"DMX");
    definition.personalityIDs.insert(L"16bit");
    // Seeded here while the DMX lists are still empty; the same object is filled below and seeded
    // again as "metatypefull".
    forms.AddSeed(seeds, "metatype", definition);

    // A definition with every stored record filled.
    Lumadex::DmxQualifierEl condition;
    condition.funcId = 12;
    condition.actValRange = Lumadex::ActValRange(0, 100);
    Lumadex::DmxQualifier qualifier;
    qualifier.elements.push_back(condition);
    qualifier.isOr = true;
    // The three channels add up: the output record takes offsets 0 and 1, and offset 2 is listed
    // as unused.
    definition.dmxFootprint = 3;
    definition.metaPatchPoints.push_back(Lumadex::MetaPatchPoint{0, 3});
    Lumadex::MetaDmxOutRec rec;
    rec.channelOffsets = {0, 1};
    // An index into metaPatchPoints, where 0 is the one entry just added. The row's outRecIdx
    // below points into outRecs in the same way.
    rec.patchPointIdx = 0;
    definition.outRecs.push_back(rec);
    definition.unusedChans.push_back(2);
    Lumadex::MetaTypeDmxInputRow row;
    row.funcId = 12;
    row.featureId = 0;
    row.actValRange = Lumadex::ActValRange(0, 100);
    row.outRecIdx = 0;
    // The two fields span the whole of 16 bits, 0 to 0xFFFF, beside an output record of two
    // channels.
    row.dmxField1 = 0;
    row.dmxField2 = 0xFFFF;
    row.dmxQualifier = qualifier;
    Lumadex::MetaSettingComboEl setting;
    setting.funcId = 1;
    // Passes -1 as the second number where the other ranges here pass 100. The same setting is
    // used again in the setting combination below.
    setting.actValRange = Lumadex::ActValRange(0, -1);
    row.escapeSettings.push_back(setting);
    row.affectedFuncData.push_back(Lumadex::VirtualFuncAffectedData{12, 0, true});
    // Added last, when the row's qualifier, escape setting and affected function are in place, so
    // the stored row has them.
    definition.dmxInputRows.push_back(row);
    definition.outputs = 1;
    forms.AddSeed(seeds, "metatypefull", definition);
    forms.AddSeed(seeds, "metainputrows", definition.dmxInputRows);
    forms.AddSeed(seeds, "metaoutrecs", definition.outRecs);
    forms.AddSeed(seeds, "metapatchpoints", definition.metaPatchPoints);
    forms.AddSeed(seeds, "dmxqualifier", qualifier);

    Lumadex::MetaParam param;
    param.funcId = 12;
    param.mutexFuncIds = {3, 4};
    // A named local, because its address is passed on below. It lives to the end of the function,
    // past the seeds made from the parameter.
    Lumadex::MetaDmxEntry const entry(0, 0, 255, Lumadex::MetaDmxEntry::FromInputRow, qualifier);
    param.FindOrAddMetaParamFeature(0, true).AddMetaParamRange(Lumadex::ActValRange(0, 100), &entry);
    Lumadex::MetaSettingCombo combo;
    combo.invalidSettings.push_back(setting);
    combo.escapeSettings.push_back(setting);
    forms.AddSeed(seeds, "metaparam", param);
    // Relies on the call above having made a feature with a range; front() and [0] would have
    // nothing to refer to otherwise.
    forms.AddSeed(seeds, "metaparamfeature", param.metaParamFeatures.front());
    forms.AddSeed(seeds, "metaparamrange", param.metaParamFeatures.front().metaParamRanges[0]);
    forms.AddSeed(seeds, "metasettingcombo", combo);
    FBActValRange realWorld(0);
    realWorld.actValRange = Lumadex::ActValRange(0, 100);
    forms.AddSeed(seeds, "fbactvalrange", realWorld);
    FBQualifier fbQualifier;
    // Wraps the qualifier already used by the row and the entry, so its form is seeded alone, in
    // the definition and here.
    fbQualifier.qualifier = qualifier;
    forms.AddSeed(seeds, "fbqualifier", fbQualifier);
}
