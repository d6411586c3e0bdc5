// Effect-timer datagrams from the LAN, as the listener's pipe hands them
// over after the type: any bytes, read into a collection and, when they end
// a send, published into the engine's table of starts.

#include "playback/merrow/boss.h"
#include "playback/merrow/fxtimerdata.h"

#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ByteStream.h"

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One record in the layout Read expects: marker 0, six node bytes, the serial and the count, then
// 12 bytes an entry, all numbers big-endian. Three fixtures make 15 + 3 * 12 = 51 bytes.
Bytes RecordBytes(std::uint32_t serial, std::vector<std::uint32_t> const& fixtures, std::uint16_t sync)
{
    Bytes out{0, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A};
    auto be = [&out](std::uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    be(serial, 4);
    be(fixtures.size(), 4);
    for (std::uint32_t fixture : fixtures) {
        be(fixture, 4);
        be(5, 2);
        be(sync, 2);
        be(fixture * 192, 4);
    }
    return out;
}

Bytes Ended(Bytes body, std::uint8_t marker)
{
    body.push_back(marker);
    return body;
}

// Made once and kept for every input. Publish returns at once while s_pBoss is null, so the checks
// on recorded starts need it set here.
Boss& Engine()
{
    static Boss* const boss = [] {
        auto* made = new Boss;
        Boss::s_pBoss = made;
        return made;
    }();
    return *boss;
}

FxTimerDataListener& Listener()
{
    static FxTimerDataListener* const listener = new FxTimerDataListener;
    return *listener;
}

} // namespace

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("send", Ended(RecordBytes(7, {1, 2, 3}, 2), 2));
    seeds.Add("split", Ended(RecordBytes(7, {4}, 0), 1));
    seeds.Add("ended", Ended(RecordBytes(8, {1}, 0xFFFF), 2));
    // The last marker alone completes a send of no records, so Publish runs over an empty map.
    seeds.Add("end-only", Bytes{2});
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Boss& boss = Engine();
    testsupport::ByteStream in(Bytes(data, data + size));
    FxTimerDataMap collected;
    bool const complete = Listener().Read(in, collected);
    std::size_t entries = 0;
    for (auto const& [playset, element] : collected) {
        testsupport::fuzz::Check(element.index == playset.Serial(), "each element under its own playback");
        entries += element.timers.size();
    }
    // A record takes at least 15 bytes, its marker and a head with a count of zero: 30 bytes hold
    // two playbacks at most, and the bound allows three.
    testsupport::fuzz::Check(collected.size() <= size / 15 + 1, "no more playbacks than records the bytes hold");
    testsupport::fuzz::Check(entries <= size / 12, "no more entries than the bytes hold");
    // Without the last marker nothing is published, so there are no starts to compare.
    if (!complete)
        return 0;
    Listener().Publish(collected);
    for (auto const& [playset, element] : collected)
        for (pb::fb::ActiveFxTimerData const& entry : element.timers) {
            // The key is built as Publish builds it, from the playback's guid and the entry's id
            // and index.
            auto const found = boss.m_fxTimers.find(FxTimerKey{playset, entry.id, entry.index});
            if (entry.status == FxTimerDataListener::TimerGone)
                testsupport::fuzz::Check(found == boss.m_fxTimers.end(), "an ended timer's start is gone");
            else
                testsupport::fuzz::Check(found != boss.m_fxTimers.end() && found->second.start == entry.value &&
                                             found->second.syncMode == entry.status,
                                         "each start is recorded as sent");
        }
    // The engine outlives this input, so its starts are emptied lest they show up in the checks of
    // the next.
    boss.m_fxTimers.clear();
    return 0;
}
