// The stored looks in their plain binary form, as peers send them: a look
// element, a pack of them, and the bodies that hold a look. The first byte
// picks the type, the rest is its form. Whatever reads as good writes back
// in a form that reads whole; an effect's period may move to the least
// precision that holds it on its first way back, so from the second the
// form must read back as itself.

#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_body.h"
#include "testsupport/fuzz/PlainForms.h"
#include "testsupport/lumadex/LookElements.h"

namespace {

using testsupport::fuzz::Check;
using testsupport::fuzz::PlainForms;

xtti::type_code const lookCodes[] = {453, 454, 415, 480, 479};

// The form written from what the bytes read as; empty when they do not read whole.
PlainForms::Bytes Again(xtti::type_reg const& reg, PlainForms::Bytes const& bytes)
{
    void* value = reg.ctor(reg);
    PlainForms::Bytes written;
    if (PlainForms::ReadWhole(reg, bytes, value))
        written = PlainForms::Written(reg, value);
    reg.dtor(value, reg);
    return written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 1 || data[0] >= std::size(lookCodes))
        return 0;
    xtti::type_reg const& reg = xtti::TypeReg(lookCodes[data[0]]);
    PlainForms::Bytes const once = Again(reg, PlainForms::Bytes(data + 1, data + size));
    if (once.empty())
        return 0;
    PlainForms::Bytes const twice = Again(reg, once);
    Check(!twice.empty(), "a look's own form does not read whole");
    Check(Again(reg, twice) == twice, "a look's own form does not read back as itself");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    using Basic = Lumadex::LkelBasicData;
    using Lumadex::Lkel;
    auto seed = [&seeds](char const* name, unsigned int index, void const* value) {
        PlainForms::Bytes bytes{static_cast<std::uint8_t>(index)};
        PlainForms::Bytes const form = PlainForms::Written(xtti::TypeReg(lookCodes[index]), value);
        bytes.insert(bytes.end(), form.begin(), form.end());
        seeds.Add(name, bytes);
    };
    Lkel effect;
    effect.Header().Set(Basic::SPLIT_TIMING, Basic::EMBEDDED_EFFECT, Basic::FANNING, 0x4000002, 12, 3, 4, 5);
    effect.SetSetting(Lkel::Effect::Period, 300);
    effect.SetSetting(Lkel::Effect::Offset, 900);
    effect.SetSetting(Lkel::Effect::CurveId, 14);
    Lkel map;
    map.Header().Set(Basic::INT_TIMING, Basic::MAP, Basic::NO_FANNING, 0x4001004, 7, 0xFFFF, 0xFFFF, 0xFFFF);
    map.SetSetting(Lkel::Map::Plot, 2);
    Lkel const value = testsupport::ValueElement(5, 12, 1, 0x8000, 3);
    seed("value", 0, &value);
    seed("effect", 0, &effect);
    seed("map", 0, &map);
    Lumadex::Pack<Lkel> pack;
    testsupport::BuildPack(pack, {value, effect, map});
    seed("pack", 1, &pack);
    Lumadex::CueBody cue;
    cue.look = testsupport::LookOf({value, map});
    cue.look.hasGreedy = true;
    seed("cuebody", 2, &cue);
    Lumadex::SceneBody scene;
    scene.look = testsupport::LookOf({effect});
    seed("scenebody", 3, &scene);
    Lumadex::PaletteBody palette;
    seed("palettebody", 4, &palette);
}
