// The fixture library's stored types in their plain binary form, as peers
// send them: the first byte picks the type, the rest is its form. Whatever
// reads as good writes back in a form that reads whole as the same bytes.

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/library/lumadex_wheel_template.h"
#include "testsupport/fuzz/PlainForms.h"

namespace {

// Units and their lists, features and their parts, functions, wheelsets.
xtti::type_code const libraryCodes[] = {200, 28, 834, 209, 210, 208, 866, 214, 213, 1321, 1324, 1326};
testsupport::fuzz::PlainForms const forms(libraryCodes);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    forms.Test(data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Lumadex::Unit unit(L"Shutter", L"", 0, 0);
    unit.type = Lumadex::UnitType::Discrete;
    unit.AddUnitSetting("Open", Lumadex::Kind(Lumadex::Kind::Beam));
    unit.AddUnitSetting("Closed", Lumadex::Kind());
    unit.controlDataVec.push_back(Lumadex::UnitControlData{2, 0x10000, 0x1999});
    forms.AddSeed(seeds, "unit", unit);
    forms.AddSeed(seeds, "unitsettings", unit.settings);
    forms.AddSeed(seeds, "unitcontroldata", unit.controlDataVec);

    Lumadex::Feature feature;
    feature.Set(L"Open", 3, 100);
    feature.actions.push_back(Lumadex::FeatureAction());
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
    prefs.m_wheelsetTemplates.push_back({Lumadex::WheelTemplate(12), Lumadex::WheelTemplate()});
    forms.AddSeed(seeds, "wheel", prefs.m_wheelsetTemplates[0][0]);
    forms.AddSeed(seeds, "wheelsets", prefs.m_wheelsetTemplates);
    forms.AddSeed(seeds, "wheelsetprefs", prefs);
}
