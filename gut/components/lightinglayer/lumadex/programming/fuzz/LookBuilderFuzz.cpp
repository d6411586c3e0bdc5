// Look elements decoded from their record stream, plain or with a show
// database's archive ids, fed to the look builder, the look merger and the
// greedy conversion on a small patched show. The first byte chooses: bit 0
// the database, bits 1 and 2 the greedy behaviour, bit 3 the builder's
// exclusion switch, bit 4 the merger's timing switch; the rest is a
// sequence of elements. Whatever they hold, every builder node stays in
// key order with its element's own key, the merger's keys stay under their
// targets, and every pool node comes back.

#include "lightinglayer/lumadex/programming/lumadex_cue_state.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel_stream.h"
#include "lightinglayer/lumadex/programming/lumadex_look.h"
#include "lightinglayer/lumadex/programming/lumadex_look_builder.h"
#include "lightinglayer/lumadex/programming/lumadex_look_merger.h"
#include "system/qorlib/exception.h"
#include "testsupport/comm/MappingServer.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/lumadex/MiniShow.h"
#include "testsupport/system/ByteStream.h"

#include <vector>

namespace {

using Lumadex::Lkel;
using Lumadex::LookBuilder;
using testsupport::fuzz::Check;
using Bytes = std::vector<std::uint8_t>;

// Caps what one input can put through the builders. Elements that fail to read are not counted.
constexpr unsigned int maxElements = 256;
// World gives its mapping server these same six numbers, so a change here belongs there too.
constexpr unsigned int arrays[] = {13, 6, 12, 4, 21, 49};

// The show and a server that maps the archive ids 100 to 115 of each array
// to the objects 0 to 15, made once.
struct World {
    World()
    {
        for (unsigned int array : arrays)
            for (unsigned int id = 0; id < 16; ++id)
                mapping.Mapper(array).Map(100 + id, id);
    }
    testsupport::MiniShow show;
    testsupport::MappingServer mapping{{13u, 6u, 12u, 4u, 21u, 49u}};
};

World& TheWorld()
{
    // Built on first use and shared by every later input, so a run must leave it as it found it.
    static World world;
    return world;
}

// An element that throws is dropped and reading resumes where the stream then stands, so one bad
// element does not hide those after it.
std::vector<Lkel> Decode(Bytes const& bytes, bool database)
{
    testsupport::ByteStream in(bytes, 0, database);
    // The seed writer sets the same context, so an id written as 103 reads back as object 3.
    if (database)
        static_cast<qor::istream&>(in).SetContext(0, TheWorld().mapping.server.get());
    std::vector<Lkel> elements;
    while (in.igood() && in.ReadPosition() < bytes.size() && elements.size() < maxElements) {
        Lkel element;
        try {
            Lumadex::v14::LkelSubStreamer::readStream(in, element);
        } catch (qor::runtime const&) {
            continue;
        }
        // A read may also fail without throwing. The half-read element is then left out, and the
        // loop condition ends the decoding.
        if (in.igood())
            elements.push_back(element);
    }
    return elements;
}

// Nodes handed out are all those in the pool's blocks less the free ones: 2 blocks of 64 with 100
// free would give 28.
template <class Node>
unsigned int InUse()
{
    return Node::pool.CountBlocks() * Node::PerBlock - Node::pool.CountFree();
}

// Both comparisons are strict, so a repeated target or a repeated key within a target fails just
// as a wrong order does.
void CheckBuilder(LookBuilder const& builder)
{
    Lumadex::BuilderFgtNode const* previous = nullptr;
    for (Lumadex::BuilderFgtNode const& node : builder.GetNodes()) {
        Check(!previous || previous->m_fgtId < node.m_fgtId, "builder nodes out of order");
        Lumadex::BuilderLkelNode const* before = nullptr;
        for (Lumadex::BuilderLkelNode const& lkel : node.m_lkels) {
            Check(lkel.m_key == lkel.m_lkel.GetSortKey(), "a builder element under another key");
            Check(lkel.m_key.fgtId == node.m_fgtId, "a builder element under another target");
            Check(!before || before->m_key < lkel.m_key, "builder elements out of order");
            before = &lkel;
        }
        previous = &node;
    }
}

void CheckPack(Lumadex::Pack<Lkel> const& pack)
{
    // The zeroed key could equal a real one, so the flag, not the key's value, exempts the first
    // element. An empty pack passes.
    bool first = true;
    Lumadex::LkelSortKey last{};
    for (auto it = pack.begin(); it != pack.end(); ++it) {
        Check(it.GetSortKey() == it->GetSortKey(), "a pack element under another key");
        Check(first || last < it.GetSortKey(), "pack keys not unique and ascending");
        last = it.GetSortKey();
        first = false;
    }
}

void Run(std::vector<Lkel> const& elements, std::uint8_t flags)
{
    Lumadex::GreedyBehaviour behaviour;
    // Flags 11 (binary 01011) give behaviour 1 with the exclusion switch on and the merger's
    // timing off.
    behaviour.behaviour = (flags >> 1) & 3;
    behaviour.existingTypes = {5, 7, 9};
    {
        LookBuilder builder((flags & 8) != 0);
        // The other arguments come from the position alone, so an input always replays alike:
        // element 7 gets 1 and cue 2, element 6 gets 1 and NoCue.
        for (std::size_t i = 0; i < elements.size(); ++i)
            builder.Add(elements[i], static_cast<unsigned int>(i / 4),
                        i % 3 == 0 ? LookBuilder::NoCue : static_cast<unsigned int>(i % 5), false);
        CheckBuilder(builder);
        Lumadex::Pack<Lkel> look;
        builder.Build(look, nullptr);
        CheckPack(look);

        // The look just built goes in twice with different numbers, so that the two timing merges
        // meet on the same keys before the fixup and the build into cue entries.
        LookBuilder timed(false);
        timed.MergeLeaveTime(look, 0, 1);
        timed.MergeAdjustingTime(look, 1, 2);
        timed.FixupTiming();
        Lumadex::CueState state;
        timed.Build(state);
        for (Lumadex::CueStateEntry const& entry : state.entries)
            CheckPack(entry.look);

        // The conversion works on the builder already filled, so its nodes and the pack built from
        // them are both checked again.
        builder.ConvertToGreedyTypes(behaviour);
        CheckBuilder(builder);
        builder.Build(look, nullptr);
        CheckPack(look);

        // The merger starts from the greedy look and then gets the original elements, so keys can
        // meet. Bit 4 goes to the constructor and to each merge alike.
        Lumadex::LookMerger merger(look, true, (flags & 16) != 0, nullptr);
        for (Lkel const& element : elements)
            merger.MergeLkel(element, (flags & 16) != 0);
        // Displaced elements must obey the same key rules as merged ones, though only the merged
        // map is turned into a look below.
        for (auto const* map : {&merger.GetMerged(), &merger.GetDisplaced()})
            for (auto const& [fgt, keys] : *map)
                for (auto const& [key, list] : keys) {
                    Check(key.fgtId == fgt, "a merger key under another target");
                    for (Lumadex::LookMerger::LkelNode const& node : list)
                        Check(node.lkel.GetSortKey() == key, "a merger element under another key");
                }
        Lumadex::Look merged;
        Lumadex::LookMerger::GetLook(merged, merger.GetMerged());
        CheckPack(merged.progPack);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // Made before the counts, so that any nodes it takes belong to the baseline.
    TheWorld();
    unsigned int const lkels = InUse<Lumadex::BuilderLkelNode>();
    unsigned int const fgts = InUse<Lumadex::BuilderFgtNode>();
    // The decoded elements are temporaries and Run's builders and merger are locals, so all are
    // destroyed before the pools are counted again. A single byte runs with no elements.
    Run(Decode(Bytes(data + 1, data + size), (data[0] & 1) != 0), data[0]);
    // Compared with the earlier count rather than zero, as nodes held since before this input are
    // no leak.
    Check(InUse<Lumadex::BuilderLkelNode>() == lkels, "an element node not returned to its pool");
    Check(InUse<Lumadex::BuilderFgtNode>() == fgts, "a target node not returned to its pool");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    using Basic = Lumadex::LkelBasicData;
    auto written = [](std::initializer_list<Lkel> elements, bool database) {
        testsupport::ByteStream out({}, 0, database);
        if (database)
            static_cast<qor::ostream&>(out).SetContext(0, TheWorld().mapping.server.get());
        for (Lkel const& element : elements)
            Lumadex::v14::LkelSubStreamer::writeStream(out, element);
        return out.Bytes();
    };
    Lkel release = testsupport::ValueElement(8, 2, 0, 1, 3);
    release.SetSetting(Lkel::Value::ReleaseFx, 1);
    Lkel effect;
    effect.Header().Set(Basic::SIMPLE_TIMING, Basic::EFFECT, Basic::NO_FANNING, 8, 2, 4, Basic::NoPalette,
                        Basic::NoPalette);
    effect.SetSetting(Lkel::Effect::LayerId, 2);
    // The list copies its elements here, so the effect and the release must be complete by now.
    // Function 11 stands before 9 on target 5, so the builder has to sort.
    std::initializer_list<Lkel> const show = {testsupport::ValueElement(1, 1, 0, 10),
                                              testsupport::ValueElement(2, 1, 0, 10),
                                              testsupport::ValueElement(5, 11, 0, 3),
                                              testsupport::ValueElement(5, 9, 0, 4),
                                              effect,
                                              release,
                                              testsupport::ValueElement(0x4000003, 1, 0, 1),
                                              testsupport::ValueElement(Basic::TypeTarget | 9, 15, 0, 2)};
    // Steps of 3 give eleven seeds, 0 to 30, which alternate plain and database forms and reach
    // all four greedy behaviours and both states of each switch.
    for (std::uint8_t flags = 0; flags < 32; flags += 3) {
        Bytes bytes{flags};
        // The form must follow bit 0 of the leading byte, since Decode picks its reading by that
        // bit.
        Bytes const form = written(show, flags & 1);
        bytes.insert(bytes.end(), form.begin(), form.end());
        seeds.Add("show-" + std::to_string(flags), bytes);
    }
}
