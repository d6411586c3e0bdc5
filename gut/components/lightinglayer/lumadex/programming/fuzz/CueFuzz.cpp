// The cues with their link durations and marks, the cue bodies, the scenes
// and their bodies and the item lists of playback tasks in binary and text archive files of any version,
// behind the file header: the first byte picks the type, the second the form
// (bit 0: text) and whether streams throw (bit 1 clear), the rest is the
// file. Whatever reads writes a file that reads back and writes the same
// bytes again.

#include "lightinglayer/lumadex/misc/playbackcommands/lumadex_playback_commands.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_body.h"
#include "testsupport/fuzz/ArchiveForms.h"

namespace {

using namespace Lumadex;
using testsupport::fuzz::Form;

xtti::type_code const cueCodes[] = {424, 415, 418, 1137, 1237, 431, 481, 480};

std::string Seed(std::uint8_t index, Form form, void const* value, std::int32_t version = 18)
{
    return testsupport::fuzz::TableInput(cueCodes, index, form, value, 0, version);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::RunTable(cueCodes, data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Cue link(CueType_LINK, 4);
    link.linkDuration.SetType(LinkLoopDurationType_LoopCount);
    link.mark.type = MarkType_Time;
    link.mark.markTime = MarkTime(1500);
    auto* macro = new TriggerMacro(TriggerMacroType_GoCuelist);
    macro->time = 2000;
    link.triggerMacros.push_back(macro);
    link.triggerMacros.push_back(new TriggerMacro(TriggerMacroType_HaltMacro));
    Cue marked;
    marked.isMarked = true;
    CueBody const body;
    CueMarkOrStatus const status;
    Scene scene;
    scene.kind = Kind(Kind::Intensity);
    scene.triggerMacros.push_back(new TriggerMacro(TriggerMacroType_GoScene));
    SceneBody const sceneBody;
    PlayBackData items;
    items.push_back(new PlayBackDataTime(2500));
    items.push_back(new PlayBackDataFlags(0x105));
    items.push_back(new PlayBackScalerUpperBound(PlayBackScalerUpperBound_4X));

    for (Form form : {Form::tagged, Form::text}) {
        std::string const kind = form == Form::text ? "text-" : "tagged-";
        for (std::int32_t version : {5, 6, 7, 18}) {
            std::string const at = "-v" + std::to_string(version);
            seeds.Add(kind + "link" + at, Seed(0, form, &link, version));
            seeds.Add(kind + "body" + at, Seed(1, form, &body, version));
            seeds.Add(kind + "scenebody" + at, Seed(7, form, &sceneBody, version));
        }
        seeds.Add(kind + "marked", Seed(0, form, &marked));
        seeds.Add(kind + "duration", Seed(2, form, &link.linkDuration));
        seeds.Add(kind + "status", Seed(3, form, &status));
        seeds.Add(kind + "mark", Seed(4, form, &link.mark));
        seeds.Add(kind + "items", Seed(5, form, &items));
        seeds.Add(kind + "scene", Seed(6, form, &scene));
    }
}
