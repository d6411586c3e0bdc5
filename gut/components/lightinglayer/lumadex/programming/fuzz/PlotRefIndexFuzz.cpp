// The plot reference indexes, their maps and the palette head in their
// three stored forms: plain streams, binary archive files and text archive
// files. The first byte picks the type (the palettes', scenes' and cues'
// index and their two maps each, then the palette), the second the form (0
// plain, 1 binary archive, 2 text archive; bit 2 set: streams fail without
// throwing), the rest is the form. Whatever reads writes a form that reads
// back as the same bytes again.

#include "lightinglayer/lumadex/programming/lumadex_cue_plot_ref_index.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_plot_ref_index.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_plot_ref_index.h"
#include "testsupport/fuzz/ArchiveForms.h"
#include "testsupport/fuzz/FuzzInput.h"

#include <iterator>
#include <string>

namespace {

using namespace Lumadex;
using testsupport::fuzz::Form;

xtti::type_code const indexCodes[] = {1548, 1545, 1558, 1549, 1543, 1560, 1547, 1541, 1556, 473};
Form const indexForms[] = {Form::plain, Form::tagged, Form::text};

std::string IndexSeed(std::uint8_t index, std::uint8_t form, void const* value)
{
    xtti::type_code const code = indexCodes[index];
    return std::string{static_cast<char>(index), static_cast<char>(form)} +
           testsupport::fuzz::Write(indexForms[form], value, code, code, 18);
}

template <class Index>
void Pairs(Index& index)
{
    index.Pair(10, 1);
    index.Pair(10, 2);
    index.Pair(11, 2);
    index.Pair(0xFFFFFFFE, 0xFFFF);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::FuzzInput input(data, size);
    std::uint8_t const index = input.Byte();
    std::uint8_t const mode = input.Byte();
    if (index >= std::size(indexCodes) || (mode & 3) >= std::size(indexForms))
        return 0;
    testsupport::fuzz::Run(indexForms[mode & 3], indexCodes[index], (mode & 4) == 0, input.Rest());
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    PalettePlotRefIndex palettes;
    Pairs(palettes);
    ScenePlotRefIndex scenes;
    Pairs(scenes);
    CuePlotRefIndex cues;
    Pairs(cues);
    Palette palette(DirectoryItemInit{L"Warm", 4, 5, 6}, 4);
    palette.kind = Kind(Kind::Colour);
    palette.isEmbeddable = true;
    palette.pUsageRecords.reset(new UsageRecords);
    palette.pUsageRecords->AddUsage(CUE_ID_SPACE, 3);
    void const* const values[] = {
        &palettes, &palettes.paletteRefs, &palettes.plotRefs, &scenes, &scenes.sceneRefs, &scenes.plotRefs,
        &cues,     &cues.cueRefs,         &cues.plotRefs,     &palette};
    char const* const names[] = {"palette-index", "palette-plots", "plot-palettes", "scene-index", "scene-plots",
                                 "plot-scenes",   "cue-index",     "cue-plots",     "plot-cues",   "palette"};
    char const* const forms[] = {"plain-", "tagged-", "text-"};
    for (std::uint8_t form = 0; form < std::size(indexForms); ++form)
        for (std::uint8_t i = 0; i < std::size(indexCodes); ++i)
            seeds.Add(std::string(forms[form]) + names[i], IndexSeed(i, form, values[i]));
}
