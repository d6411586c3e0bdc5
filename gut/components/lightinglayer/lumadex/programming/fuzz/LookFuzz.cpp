// The stored looks in their binary forms, as peers send them and archives
// hold them: a look element, a pack of them, a look, and the bodies that
// hold a look. The first byte picks the type, the second the archive
// version (0 for the newest), the third whether the stream is tagged (bit
// 0, for the element, the pack and the look); the rest is the form. Whatever reads as good writes back, in the newest
// form, a form that reads whole; an effect's period may move to the least
// precision that holds it on its first way back, so from the second the
// form must read back as itself.

#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_body.h"
#include "system/qorlib/exception.h"
#include "testsupport/fuzz/PlainForms.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/system/ByteStream.h"

namespace {

using testsupport::fuzz::Check;
using Bytes = std::vector<std::uint8_t>;

xtti::type_code const lookCodes[] = {453, 454, 455, 415, 480, 479};
// The element, the pack and the look have tagged forms of their own; the
// bodies' tagged forms are the registry's, which need an archive file.
constexpr std::size_t taggedCodes = 3;
constexpr std::size_t head = 3;

// The form written from what the bytes read as, at the version; empty when
// they do not read whole, or name an element that cannot be held.
Bytes Again(xtti::type_reg const& reg, Bytes const& bytes, std::int32_t version, bool tagged)
{
    void* value = reg.ctor(reg);
    Bytes written;
    testsupport::ByteStream in(bytes, 0, tagged);
    in.SkipBlocks(tagged);
    in.qor::istream::m_version = version;
    bool whole = false;
    try {
        reg.load(in, value, reg);
        whole = in.igood() && in.ReadPosition() == bytes.size();
    } catch (qor::runtime const&) {
    }
    if (whole) {
        testsupport::ByteStream out({}, 0, tagged);
        out.SkipBlocks(tagged);
        reg.save(out, value, reg);
        written = out.Bytes();
    }
    reg.dtor(value, reg);
    return written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < head || data[0] >= std::size(lookCodes))
        return 0;
    xtti::type_reg const& reg = xtti::TypeReg(lookCodes[data[0]]);
    std::int32_t const version = data[1] == 0 ? -1 : data[1];
    bool const tagged = (data[2] & 1) && data[0] < taggedCodes;
    Bytes const once = Again(reg, Bytes(data + head, data + size), version, tagged);
    if (once.empty())
        return 0;
    Bytes const twice = Again(reg, once, -1, tagged);
    Check(!twice.empty(), "a look's own form does not read whole");
    Check(Again(reg, twice, -1, tagged) == twice, "a look's own form does not read back as itself");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    using Basic = Lumadex::LkelBasicData;
    using Lumadex::Lkel;
    auto add = [&seeds](char const* name, unsigned int index, std::uint8_t version, bool tagged, Bytes const& form) {
        Bytes bytes{static_cast<std::uint8_t>(index), version, static_cast<std::uint8_t>(tagged)};
        bytes.insert(bytes.end(), form.begin(), form.end());
        seeds.Add(name, bytes);
    };
    auto seed = [&add](std::string const& name, unsigned int index, void const* value) {
        for (unsigned int forms = index < taggedCodes ? 2 : 1, f = 0; f < forms; ++f) {
            bool const tagged = f == 1;
            testsupport::ByteStream out({}, 0, tagged);
            xtti::type_reg const& reg = xtti::TypeReg(lookCodes[index]);
            reg.save(out, value, reg);
            add((name + (tagged ? "_tagged" : "")).c_str(), index, 0, tagged, out.Bytes());
        }
    };
    Lkel effect;
    effect.Header().Set(Basic::SPLIT_TIMING, Basic::EMBEDDED_EFFECT, Basic::FANNING, 0x4000002, 12, 3, 4, 5);
    effect.SetSetting(Lkel::Effect::Period, 300);
    effect.SetSetting(Lkel::Effect::Offset, 900);
    effect.SetSetting(Lkel::Effect::CurveId, 14);
    Lumadex::LkelEffectData::SetCrossfadePercent(effect.PSetting(), 0xAA);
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
    seed("look", 2, &cue.look);
    seed("cuebody", 3, &cue);
    Lumadex::SceneBody scene;
    scene.look = testsupport::LookOf({effect});
    seed("scenebody", 4, &scene);
    Lumadex::PaletteBody palette;
    seed("palettebody", 5, &palette);
    // Types beyond the table, alone and between two elements of a pack.
    for (unsigned int type = Basic::LkelTypeCount; type < 32; ++type) {
        Bytes element = {0x0E, 0x07, 0x05, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(type), 0x0C, 0x00, 0xFF, 0x00};
        add(("type" + std::to_string(type)).c_str(), 0, 0, false, element);
        Bytes inPack = {0x00, 0x00, 0x00, 0x02};
        inPack.insert(inPack.end(), element.begin(), element.end());
        Bytes const form = testsupport::fuzz::PlainForms::Written(xtti::TypeReg(453), &value);
        inPack.insert(inPack.end(), form.begin(), form.end());
        add(("packtype" + std::to_string(type)).c_str(), 1, 0, false, inPack);
    }
    // The older forms: packed words of versions 7 and 11 with their full
    // ids, and the registered streamers of version 12.
    add("v11value", 0, 11, false, {0x00, 0x14, 0x4F, 0xFF, 0x03, 0x00, 0x0C, 0x40, 0x80, 0x00, 0x00, 0x00, 0x00, 0x05});
    add("v7value", 0, 7, false, {0x00, 0x14, 0x4F, 0xFF, 0x0C, 0x00, 0x00, 0xC4, 0x80, 0x00, 0x00, 0x00, 0x00, 0x05});
    add("v11effect", 0, 11, false,
        {0x00, 0x14, 0x5F, 0xFF, 0x03, 0x00, 0x00, 0x03, 0x10, 0x09, 0x22, 0xFF, 0xA0, 0x64,
         0x12, 0x34, 0x03, 0x20, 0x19, 0x0A, 0x00, 0x00, 0x00, 0x05, 0xFF, 0xFF, 0xFF, 0xFF});
    add("v11split", 0, 11, false, {0x00, 0x17, 0x40, 0x07, 0x03, 0x02, 0xFC, 0x00, 0x10, 0x00, 0x20, 0x00, 0x30,
                                   0x00, 0x0C, 0x40, 0x80, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x07});
    add("v12value", 0, 12, false, testsupport::Version12Value(5, 12, 1, 0x8000, 3, true));
    Bytes v12pack = {0x00, 0x00, 0x00, 0x01};
    Bytes const v12 = testsupport::Version12Value(0x4000003, 12, 1, 0x8000, 3, false);
    v12pack.insert(v12pack.end(), v12.begin(), v12.end());
    add("v12pack", 1, 12, false, v12pack);
    // Older looks: a global one of version 5, converted or emptied, the type
    // id of version 6, and version 7's packed elements, one on layer 2.
    add("v5global", 2, 5, false, testsupport::Version5GlobalLook(0));
    add("v5globaloff", 2, 5, false, testsupport::Version5GlobalLook(1));
    add("v6look", 2, 6, false, {0x01, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00});
    add("v7look", 2, 7, false, testsupport::Version7Look());
    // The same tagged: elements behind their type tags, the type id with its
    // length blocks; version 7 goes through the merge of effect layers.
    auto taggedLook = [](std::uint8_t version, Bytes const& flags, std::vector<Bytes> const& elements) {
        testsupport::ByteStream out({}, 0, true);
        out.SkipBlocks(true);
        out.qor::ostream::m_version = version;
        out.write(flags.data(), static_cast<unsigned>(flags.size()));
        if (version >= 6) {
            xtti::type_reg const& typeId = xtti::TypeReg(144);
            Lumadex::TypeId const type(7);
            typeId.save(out, &type, typeId);
        }
        for (Bytes const& element : elements) {
            out.save_tag(qor::tag_type, Lkel::TypeCode);
            out.write(element.data(), static_cast<unsigned>(element.size()));
        }
        out.save_tag(qor::tag_delimit);
        return out.Bytes();
    };
    add("v5global_tagged", 2, 5, true,
        taggedLook(5, {0x01, 0x00}, {testsupport::Version5GlobalValue(0, 1), testsupport::Version5GlobalValue(0, 9)}));
    add("v6look_tagged", 2, 6, true, taggedLook(6, {0x01, 0x00}, {}));
    add("v7look_tagged", 2, 7, true, testsupport::Version7Look(true));
}
