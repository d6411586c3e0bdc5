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
    seeds.Add("split", Join({Record(Playset(0x55, 2), 0x10, 1, 3, 0, {{1, 3, 100, 1000}, {2, 7, 0, 500}}),
                             Record(Playset(0x55, 2), 0x02, 2, 0xFFFF, 7, {{1, 3, 200, 1000}}), Bytes{1}}));
    seeds.Add("end-only", Bytes{2});
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::ByteStream in(Bytes(data, data + size));
    PlaybackDataMap set;
    bool const complete = Collator().Read(in, set);
    testsupport::fuzz::Check(set.size() <= size / 27 + 1, "no more play sets than records the bytes hold");
    for (auto const& [playset, element] : set) {
        testsupport::fuzz::Check(element.playset == playset, "each element under its own play set");
        testsupport::fuzz::Check(element.fades.size() <= size / 12, "no more fades than the bytes hold");
    }
    if (complete)
        Collator().Publish(set);
    for (std::uint32_t serial = 0; serial < 4; ++serial) {
        PlaybackDataElement element;
        testsupport::fuzz::Check(Collator().GetPlaybackData(Playset(0x55, serial), element), "watched stay");
        testsupport::fuzz::Check(element.fades.empty() == ((element.data.flags & pb::fb::PlaybackData::NoFades) != 0) ||
                                     element.updated == Os::TimeMs(0),
                                 "the no-fades bit says whether there are fades");
    }
    return 0;
}
