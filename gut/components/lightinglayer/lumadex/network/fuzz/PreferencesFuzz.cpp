// The preferences, their bodies and the containers they hold, in their
// plain binary form: the first byte picks the type, the rest is its form.
// Whatever reads as good writes back a form that reads whole as the same
// bytes; counts past a capacity or past the input never trap.

#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/network/lumadex_preferences_body.h"
#include "testsupport/fuzz/PlainForms.h"

namespace {

// The wheel vectors, wheelset lists and kinds, the timing vectors, the
// naming schemes, a slot and the three slot vectors, the records that hold
// them and the three objects.
xtti::type_code const preferenceCodes[] = {306, 308, 310, 314, 317, 321, 813, 815, 960, 963, 1389, 1454, 328, 817, 972};
testsupport::fuzz::PlainForms const forms(preferenceCodes);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    forms.Test(data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Lumadex::Preferences preferences;
    preferences.wheelConfig.templates[1].push_back({1, 4, 5, 6});
    preferences.wheelConfig.templates[1].push_back({1, 2});
    Lumadex::KindTiming kind;
    kind.fxtimer = Lumadex::FxTimerSync_Global2;
    preferences.defaultTiming.kindTiming.push_back(kind);
    preferences.defaultTiming.functionTiming.push_back(Lumadex::FunctionTiming());
    forms.AddSeed(seeds, "preferences", preferences);
    forms.AddSeed(seeds, "wheels",
                  static_cast<Lumadex_FuncIdWheels const&>(preferences.wheelConfig.templates[1].front()));
    forms.AddSeed(seeds, "wheelsets", preferences.wheelConfig.templates[1]);
    forms.AddSeed(seeds, "kinds", static_cast<Lumadex_WheelKindLists const&>(preferences.wheelConfig.templates));
    forms.AddSeed(seeds, "kindtimings", preferences.defaultTiming.kindTiming);
    forms.AddSeed(seeds, "functiontimings", preferences.defaultTiming.functionTiming);
    Lumadex::NamingPrefs naming;
    naming.init(3);
    naming[2] = Lumadex::NamingScheme_NewTypeIndexed;
    forms.AddSeed(seeds, "naming", static_cast<Lumadex_NamingSchemes const&>(naming));
    forms.AddSeed(seeds, "recordbar", preferences.recordBarPrefs);
    forms.AddSeed(seeds, "masking", preferences.maskingPrefs);

    Lumadex::PreferencesBody body;
    body.staticWindowData[2].reset(new WindowFactory);
    body.staticToolbarData[Lumadex::RecordToolbar].reset(new WindowFactory);
    body.staticPlaybackBarData.resize(3);
    forms.AddSeed(seeds, "body", body);
    forms.AddSeed(seeds, "slot", body.staticWindowData[2]);
    forms.AddSeed(seeds, "windows", static_cast<Lumadex_WindowSlots const&>(body.staticWindowData));
    forms.AddSeed(seeds, "toolbars", static_cast<Lumadex_ToolbarSlots const&>(body.staticToolbarData));
    forms.AddSeed(seeds, "playbackbars", static_cast<Lumadex_PlaybackBarSlots const&>(body.staticPlaybackBarData));
    Lumadex::SavedPreferences saved;
    saved.preferences = preferences;
    saved.preferencesBody = body;
    forms.AddSeed(seeds, "saved", saved);
}
