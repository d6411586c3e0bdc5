// The value types of the show as programming files and peers store them: the
// first byte picks the type, the rest is its plain binary form. Whatever reads
// as good writes back in a form that reads whole as the same bytes again.

#include "lightinglayer/lumadex/basics/lumadex_acnprioritybuffer.h"
#include "lightinglayer/lumadex/basics/lumadex_actval.h"
#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/basics/lumadex_timing.h"
#include "lightinglayer/lumadex/basics/lumadex_usernum.h"
#include "testsupport/fuzz/RegisteredRoundTrip.h"

#include <iterator>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

xtti::type_code const basicsCodes[] = {279, 189, 192, 1049, 338, 339, 352, 343, 346, 340, 353, 344, 1279};

template <class T>
void AddSeed(testsupport::fuzz::Seeds& seeds, std::string const& name, T const& value)
{
    xtti::type_code const code = get_type_code(&value);
    std::uint8_t index = 0;
    while (basicsCodes[index] != code)
        ++index;
    Bytes bytes{index};
    Bytes const form = testsupport::fuzz::PlainForm(xtti::TypeReg(code), &value);
    bytes.insert(bytes.end(), form.begin(), form.end());
    seeds.Add(name, bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0 || data[0] >= std::size(basicsCodes))
        return 0;
    testsupport::fuzz::CheckPlainRoundTrip(xtti::TypeReg(basicsCodes[data[0]]), Bytes(data + 1, data + size));
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    AddSeed(seeds, "usernum", Lumadex::UserNum(101, 2));
    AddSeed(seeds, "usernum-default", Lumadex::UserNum());
    AddSeed(seeds, "kind", Lumadex::Kind(0x25));
    AddSeed(seeds, "actval", Lumadex::ActVal(24576));
    AddSeed(seeds, "actvalrange", Lumadex::ActValRange(10, 5));
    AddSeed(seeds, "time", Lumadex::Time(90000));
    AddSeed(seeds, "splittime", Lumadex::SplitTime(1000, 2000));
    AddSeed(seeds, "splitpath", Lumadex::SplitPath(1, 2));
    AddSeed(seeds, "timing", Lumadex::Timing());
    Lumadex::TimeCache cache;
    cache.fadeTimes.push_back(Lumadex::SplitTime(500, 500));
    cache.delayTimes.push_back(Lumadex::SplitTime(0, 0));
    cache.paths.push_back(Lumadex::SplitPath(1, 1));
    AddSeed(seeds, "timecache", cache);
    AddSeed(seeds, "splittimes", cache.fadeTimes);
    AddSeed(seeds, "splitpaths", cache.paths);
    Lumadex::TimingList timings;
    timings.push_back(Lumadex::Timing());
    AddSeed(seeds, "timings", timings);
    AddSeed(seeds, "acnpriorities", Lumadex::AcnPriorityBuffer());
}
