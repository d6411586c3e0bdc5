// A fade-master task as it arrives from another node of the playback
// cloud: any bytes. A task that reads whole writes back the same bytes, and
// its level never leaves the range between its two levels, reaching the
// target at its end.

#include "playback/vantor/tasks/pb_fade_master_task.h"

#include "cloud/cloud_object.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ByteStream.h"

#include <algorithm>
#include <vector>

namespace {

// Serves both the round-trip check and the seeds, so the seeds are in the very format that Write
// produces.
std::vector<std::uint8_t> Written(pb::CFadeMasterTask const& task)
{
    testsupport::ByteStream out;
    task.Write(out);
    return out.Bytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // The stream works on its own copy of the input, which leaves data untouched for the
    // comparison after the read.
    testsupport::ByteStream stream(std::vector<std::uint8_t>(data, data + size));
    pb::CFadeMasterTask task(nullptr, cloud::NoGroup);
    task.Read(stream);
    if (!stream.igood())
        return 0;
    std::vector<std::uint8_t> const written = Written(task);
    // The size is compared first because std::equal would otherwise read past the end of data.
    // Input bytes left over after the task are allowed; just the written prefix must match.
    testsupport::fuzz::Check(written.size() <= size && std::equal(written.begin(), written.end(), data),
                             "a task writes back as it was read");
    std::uint32_t const low = std::min(task.StartLevel(), task.EndLevel());
    std::uint32_t const high = std::max(task.StartLevel(), task.EndLevel());
    std::uint32_t const start = task.StartTime();
    // Unsigned subtraction gives the right length across the wrap of the clock: from 0xFFFFFF00 to
    // 0x100 is 0x200, or 512 ms.
    std::uint32_t const span = static_cast<std::uint32_t>(task.EndTime()) - start;
    // The steps probe both ends and their neighbours, then times far outside the fade. For a span
    // of 1000 they begin 0, 1, 333, 500, 999, 1000, 1001. With a span of 0, span - 1 wraps to
    // 0xFFFFFFFF, which is still a valid probe.
    for (std::uint32_t step : {0u, 1u, span / 3, span / 2, span - 1, span, span + 1, 0x80000000u, 0xFFFFFFFFu}) {
        bool done = false;
        std::uint32_t const level = task.LevelAt(Os::TimeMs(start + step), done);
        testsupport::fuzz::Check(level >= low && level <= high, "the level lies between the two levels");
        testsupport::fuzz::Check(!done || level == task.EndLevel(), "an ended fade is at its target");
    }
    bool done = false;
    // LevelAt must stand left of the &&, since it sets done, which is read on the right.
    testsupport::fuzz::Check(task.LevelAt(task.EndTime(), done) == task.EndLevel() && done, "the end is the target");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    cloud::Guid const target{Gut::DeviceId({0x02, 0, 0, 0, 0, 0x05}), 12};
    seeds.Add("rising", Written(pb::CFadeMasterTask(3, 0, 0x10000, Os::TimeMs(1000), Os::TimeMs(2000), target)));
    seeds.Add("falling-across-the-wrap",
              Written(pb::CFadeMasterTask(-7, 0x10000, 0, Os::TimeMs(0xFFFFFF00), Os::TimeMs(0x100), target)));
    // The end lies one before the start, so the unsigned span is 0xFFFFFFFF and span + 1 comes
    // back to 0.
    seeds.Add("no-time", Written(pb::CFadeMasterTask(1, 5, 9, Os::TimeMs(10), Os::TimeMs(9), target)));
}
