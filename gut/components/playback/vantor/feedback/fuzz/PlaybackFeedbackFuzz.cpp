// Playback feedback datagrams from the LAN, as the collector's pipe hands
// them over after the type and the sender: any bytes, read into a working set
// and published into a table of watched playbacks.

#include "playback/vantor/feedback/datacollator.h"

#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/playback/PlaybackFeedbackBytes.h"
#include "testsupport/system/ByteStream.h"

#include <vector>

namespace {

using testsupport::playbackfeedback::Bytes;
using testsupport::playbackfeedback::Join;
using testsupport::playbackfeedback::Playset;
using testsupport::playbackfeedback::Record;

// The collator and its table live across inputs, so each input is published over what earlier ones
// left. The second static runs its lambda once, on the first call, and so adds the four watched
// play sets a single time.
PlaybackDataCollator& Collator()
{
    static PlaybackDataCollator collator;
    static bool const watched = [] {
        for (std::uint32_t serial = 0; serial < 4; ++serial)
            collator.AddPlaySet(Playset(0x55, serial));
        return true;
    }();
    (void)watched;
    return collator;
}

} // namespace

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("set", Join({Record(Playset(0x55, 1), 0xC011, 5, 0xFFFF, 0x10000), Bytes{2}}));
    // Two records name the same play set, the first with two fades and the second with one, so
    // both go to one map key.
    seeds.Add("split", Join({Record(Playset(0x55, 2), 0x10, 1, 3, 0, {{1, 3, 100, 1000}, {2, 7, 0, 500}}),
                             Record(Playset(0x55, 2), 0x02, 2, 0xFFFF, 7, {{1, 3, 200, 1000}}), Bytes{1}}));
    seeds.Add("end-only", Bytes{2});
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::ByteStream in(Bytes(data, data + size));
    PlaybackDataMap set;
    bool const complete = Collator().Read(in, set);
    // Counts 27 bytes to a record and allows one play set over: 26 bytes may give 1, 54 bytes 3.
    testsupport::fuzz::Check(set.size() <= size / 27 + 1, "no more play sets than records the bytes hold");
    for (auto const& [playset, element] : set) {
        testsupport::fuzz::Check(element.playset == playset, "each element under its own play set");
        testsupport::fuzz::Check(element.fades.size() <= size / 12, "no more fades than the bytes hold");
    }
    // From a stream that cannot tell its size the body is read piece by
    // piece, to the same set; beyond a datagram's size the piecewise read
    // refuses fade counts that no datagram holds.
    testsupport::ByteStream hidden(Bytes(data, data + size));
    hidden.HideSize(true);
    PlaybackDataMap again;
    bool const completeAgain = Collator().Read(hidden, again);
    // Above this size the two reads may rightly differ, so they are compared only up to it.
    if (size <= 65535) {
        testsupport::fuzz::Check(completeAgain == complete, "both reads end alike");
        testsupport::fuzz::Check(again.size() == set.size(), "both reads hold the same play sets");
        // Both maps use the same ordering, so walking them in step pairs equal play sets. The
        // sizes were checked before, and the keys are compared again below.
        for (auto a = set.begin(), b = again.begin(); a != set.end() && b != again.end(); ++a, ++b) {
            pb::fb::PlaybackData const& x = a->second.data;
            pb::fb::PlaybackData const& y = b->second.data;
            bool same = a->first == b->first && x.flags == y.flags && x.cue == y.cue && x.markCue == y.markCue &&
                        x.reportedValue == y.reportedValue && a->second.fades.size() == b->second.fades.size();
            for (std::size_t i = 0; same && i < a->second.fades.size(); ++i) {
                pb::fb::ActiveFadeData const& f = a->second.fades[i];
                pb::fb::ActiveFadeData const& g = b->second.fades[i];
                same = f.id == g.id && f.kind == g.kind && f.elapsed == g.elapsed && f.total == g.total;
            }
            testsupport::fuzz::Check(same, "both reads give the same elements");
        }
    }
    // Hands the elements of the second read back to the collator for later reads to fill, while
    // those left in the first set die with it.
    Collator().Empty(again);
    // An incomplete set is left out, and the table stays as the previous inputs made it.
    if (complete)
        Collator().Publish(set);
    // A watched play set has to stay in the table whether or not the published set held it.
    for (std::uint32_t serial = 0; serial < 4; ++serial) {
        PlaybackDataElement element;
        testsupport::fuzz::Check(Collator().GetPlaybackData(Playset(0x55, serial), element), "watched stay");
        // A new element has no fades and also lacks the no-fades bit, so the two disagree until
        // the collator first changes them. An `updated` of 0 marks that state and is let through.
        testsupport::fuzz::Check(element.fades.empty() == ((element.data.flags & pb::fb::PlaybackData::NoFades) != 0) ||
                                     element.updated == Os::TimeMs(0),
                                 "the no-fades bit says whether there are fades");
    }
    return 0;
}
