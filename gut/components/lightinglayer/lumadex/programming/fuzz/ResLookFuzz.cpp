// A look decoded from its record stream, resolved against a fixed palette
// and group cache under every combination of the flags and each masking
// mode. The first byte is the masking function set's one function (0xFF
// none); the rest is a sequence of elements. The cache holds palettes that
// lead back to themselves through embedding, timing and fanning, so that
// the depth bound is reached. Whatever the look holds, resolution ends in
// bounded time with a pack in key order, the same as each element through
// the steps into one builder gives, and an element that embeds the palette
// of the endless reference brings the depth Warning.

#include "lightinglayer/lumadex/programming/lumadex_lkel_stream.h"
#include "lightinglayer/lumadex/programming/lumadex_look_builder.h"
#include "lightinglayer/lumadex/programming/lumadex_res_body.h"
#include "lightinglayer/lumadex/programming/lumadex_res_look.h"
#include "system/os/oslock.h"
#include "system/qorlib/exception.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/lumadex/FixtureSelection.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/lumadex/MiniShow.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace Lumadex;
using Basic = LkelBasicData;
using testsupport::ValueElement;
using testsupport::fuzz::Check;
using Bytes = std::vector<std::uint8_t>;

constexpr unsigned int maxElements = 256;
constexpr unsigned int NoP = Basic::NoPalette;
// The palette whose global element embeds itself.
constexpr unsigned int endless = 20;

Lkel WithPalettes(Lkel element, unsigned int timing, unsigned int setting, unsigned int fanning)
{
    return testsupport::WithPalettes(element, timing, setting, fanning);
}

void CachePalette(unsigned int id, std::vector<Lkel> const& elements)
{
    Look look;
    testsupport::BuildPack(look.progPack, elements);
    ResPaletteBody& entry = ResPaletteBodyArray::array[id];
    entry.SetLook(look);
    entry.SetResolved(true);
}

// The mini show, and in the caches: palette 10 with values of functions 1
// and 9 on fixture 5, type 9 and globally; 11 and 12 timing palettes that
// send each other on; 13 a fanning palette that sends itself on; 14 with an
// effect and a release for expansions; 20 whose global intensity embeds
// itself; groups 3 (fixtures 5, 6, 8) and 4 (none).
struct World {
    World()
    {
        Os::Key const hold(ResolvedBodiesLock());
        constexpr std::uint32_t global = Basic::GlobalTarget, type9 = Basic::TypeTarget | 9;
        CachePalette(10, {ValueElement(5, 1, 0, 1), ValueElement(5, 9, 0, 2), ValueElement(type9, 9, 0, 3),
                          ValueElement(global, 1, 0, 4), ValueElement(global, 9, 0, 5)});
        CachePalette(11, {WithPalettes(ValueElement(global, 1, 0, 1), 12, NoP, NoP),
                          testsupport::TimedElement(ValueElement(global, 9, 0, 1), 1000)});
        CachePalette(12, {WithPalettes(ValueElement(global, 1, 0, 1), 11, NoP, NoP)});
        CachePalette(13, {WithPalettes(ValueElement(global, 1, 0, 1), NoP, NoP, 13)});
        Lkel release = testsupport::SettingElement(Basic::RELEASE, 5, 1);
        release.SetSetting(Lkel::Layered::LayerId, 2);
        CachePalette(14, {ValueElement(5, 1, 0, 1), testsupport::EffectElement(5, 1, 1), release,
                          testsupport::SettingElement(Basic::BLANK, 5, 2),
                          testsupport::SettingElement(Basic::EXPANDING_REF, 6, 1)});
        CachePalette(endless, {testsupport::SettingElement(Basic::EMBEDDING_REF, global, 1)});
        for (auto const& [id, fixtures] :
             {std::pair{3u, testsupport::SelectionOf({5, 6, 8})}, std::pair{4u, testsupport::SelectionOf({})}}) {
            auto resolved = std::make_shared<ResSelection>();
            resolved->ResolveAll(fixtures);
            ResGroupBodyArray::array[id].selection = std::move(resolved);
            ResGroupBodyArray::array[id].SetResolved(true);
        }
    }
    testsupport::MiniShow show;
    testsupport::ScopedNoFloodControl noFlood;
    testsupport::ScopedLogRecorder recorder;
};

World& TheWorld()
{
    static World world;
    return world;
}

Pack<Lkel> Decode(Bytes const& bytes)
{
    testsupport::ByteStream in(bytes, 0, false);
    std::vector<Lkel> elements;
    while (in.igood() && in.ReadPosition() < bytes.size() && elements.size() < maxElements) {
        Lkel element;
        try {
            v14::LkelSubStreamer::readStream(in, element);
        } catch (qor::runtime const&) {
            continue;
        }
        if (in.igood())
            elements.push_back(element);
    }
    Pack<Lkel> pack;
    testsupport::BuildPack(pack, elements);
    return pack;
}

void CheckPack(Pack<Lkel> const& pack)
{
    bool first = true;
    LkelSortKey last{};
    for (auto it = pack.begin(); it != pack.end(); ++it) {
        Check(it.GetSortKey() == it->GetSortKey(), "a resolved element under another key");
        Check(first || last < it.GetSortKey(), "resolved keys not unique and ascending");
        last = it.GetSortKey();
        first = false;
    }
}

// Each element of the look through the steps into one builder, as the
// resolution does with a look that needs them.
Pack<Lkel> ThroughTheBuilder(Pack<Lkel> const& look, ResLook::Flags flags, MaskingMode mode, FuncIdSet const& funcs)
{
    Os::Key const hold(ResolvedBodiesLock());
    ResLook resolver;
    LookBuilder builder(false);
    for (Lkel const& element : look)
        resolver.ResolveLkel(element, builder, flags, mode, funcs);
    Pack<Lkel> pack;
    builder.Build(pack, nullptr);
    return pack;
}

// An element the dispatch sends straight into the endless palette.
bool ReachesTheBound(Pack<Lkel> const& look)
{
    for (Lkel const& element : look)
        if (element.Header().GetLkelType() == Basic::EMBEDDING_REF &&
            element.Header().GetSettingPaletteId() == endless && element.GetSortKey().funcId == 1 &&
            element.GetSortKey().order == 0)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 1)
        return 0;
    World& world = TheWorld();
    Pack<Lkel> const look = Decode(Bytes(data + 1, data + size));
    FuncIdSet funcs;
    if (data[0] != 0xFF)
        funcs.insert(FuncId(data[0]));
    bool const bounded = ReachesTheBound(look);
    std::string const warning = "Resolution deeper than 16 references dropped an element of palette ID 20";
    for (unsigned int flags = 0; flags < 8; ++flags) {
        for (MaskingMode const mode : {Additive, Subtractive, Disabled}) {
            world.recorder->Clear();
            auto const start = std::chrono::steady_clock::now();
            ResLook resolved;
            resolved.ResolveAll(look, true, ResLook::Flags(static_cast<int>(flags)), mode, funcs);
            Check(std::chrono::steady_clock::now() - start < std::chrono::seconds(5), "resolution took too long");
            CheckPack(resolved.pack);
            Check(!bounded || world.recorder->Count(Os::Log::Warning, warning) != 0, "no depth Warning");
            Check(testsupport::ElementBytes(resolved.pack) ==
                      testsupport::ElementBytes(
                          ThroughTheBuilder(look, ResLook::Flags(static_cast<int>(flags)), mode, funcs)),
                  "not what the steps give");
        }
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    auto written = [](std::uint8_t function, std::initializer_list<Lkel> elements) {
        testsupport::ByteStream out({}, 0, false);
        for (Lkel const& element : elements)
            v14::LkelSubStreamer::writeStream(out, element);
        Bytes bytes{function};
        Bytes const form = out.Bytes();
        bytes.insert(bytes.end(), form.begin(), form.end());
        return bytes;
    };
    auto reference = [](Basic::LkelType type, std::uint32_t fgtId, std::uint32_t funcId, unsigned int palette) {
        return WithPalettes(testsupport::SettingElement(type, fgtId, funcId), NoP, palette, NoP);
    };
    constexpr std::uint32_t group3 = FgtId::GroupOrTypeBit | 3;
    seeds.Add("references",
              written(9, {reference(Basic::EMBEDDING_REF, 5, 1, 10), reference(Basic::EMBEDDING_REF, group3, 9, 10),
                          reference(Basic::EXPANDING_REF, 5, 1, 14), reference(Basic::EXPANDING_RELEASE, 5, 1, 14)}));
    seeds.Add("palettes", written(0xFF, {WithPalettes(ValueElement(5, 1, 0, 1), 11, NoP, NoP),
                                         WithPalettes(ValueElement(6, 9, 0, 1), 11, NoP, 13),
                                         ValueElement(Basic::TypeTarget | 7, 1, 0, 1),
                                         ValueElement(FgtId::GroupOrTypeBit | 4, 1, 0, 1)}));
    seeds.Add("plain", written(1, {ValueElement(5, 1, 0, 1), testsupport::TimedElement(ValueElement(6, 9, 0, 2), 500),
                                   ValueElement(group3, 9, 0, 3)}));
    seeds.Add("endless", written(1, {reference(Basic::EMBEDDING_REF, 8, 1, endless), ValueElement(9, 2, 0, 3)}));
}
