// The show's one-of-a-kind records and what they hold, in their plain binary
// form as peers send them: the first byte picks the type, the rest is its
// form. Whatever reads as good writes back in a form that reads whole as the
// same bytes.

#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/network/lumadex_shared_preferences.h"
#include "lightinglayer/lumadex/programming/lumadex_playback_options.h"
#include "lightinglayer/lumadex/show/lumadex_asset_hierarchy.h"
#include "lightinglayer/lumadex/show/lumadex_file_entry.h"
#include "testsupport/fuzz/PlainForms.h"

namespace {

// File entries and their attributes, the asset hierarchy, the shared
// preferences and their note table, the cuelist, scene and batch options
// and the preferences that hold them.
xtti::type_code const publicCodes[] = {1369, 1458, 1653, 1590, 1646, 852, 853, 1616, 328};
testsupport::fuzz::PlainForms const forms(publicCodes);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    forms.Test(data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Lumadex::FileEntry entry;
    entry.m_name = L"Plot Backgrounds";
    entry.m_childIds = {Lumadex::FileEntryId(2), Lumadex::FileEntryId(5)};
    entry.m_metaData = {{L"kind", L"image"}, {L"", L""}};
    forms.AddSeed(seeds, "fileentry", entry);
    forms.AddSeed(seeds, "attributes", entry.m_metaData);
    Lumadex::AssetHierarchy hierarchy;
    hierarchy.m_plot_backgrounds_entryId = 1;
    forms.AddSeed(seeds, "assethierarchy", hierarchy);

    Lumadex::Preferences preferences;
    preferences.playbackDefault.cuelistOptions.releaseTime = 0xFFFFFFFF;
    preferences.playbackDefault.cuelistOptions.maskingOptions.m_kindIds.insert(Lumadex::UserKindId(3));
    forms.AddSeed(seeds, "preferences", preferences);
    Lumadex::SharedPreferences shared;
    shared.populate(preferences);
    shared.midiNotes = {{QStringLiteral("go"), QStringLiteral("{ \"ch\" : 0 }")}, {QStringLiteral("stop"), {}}};
    forms.AddSeed(seeds, "sharedpreferences", shared);
    forms.AddSeed(seeds, "midinotes", shared.midiNotes);
    forms.AddSeed(seeds, "cuelistoptions", shared.cuelistOptions);
    forms.AddSeed(seeds, "sceneoptions", shared.sceneOptions);
    forms.AddSeed(seeds, "batchoptions", preferences.playbackDefault.batchOptions);
}
