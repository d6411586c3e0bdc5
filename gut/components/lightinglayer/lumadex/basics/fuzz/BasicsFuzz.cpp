// The value types of the show as programming files and peers store them: the
// first byte picks the type, the rest is its plain binary form. Whatever reads
// as good writes back in a form that reads whole as the same bytes again.

#include "lightinglayer/lumadex/basics/lumadex_acnprioritybuffer.h"
#include "lightinglayer/lumadex/basics/lumadex_actval.h"
#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/basics/lumadex_string_list.h"
#include "lightinglayer/lumadex/basics/lumadex_timing.h"
#include "lightinglayer/lumadex/basics/lumadex_usernum.h"
#include "testsupport/fuzz/PlainForms.h"

namespace {

xtti::type_code const basicsCodes[] = {279, 189, 192, 1049, 338, 339, 352, 343, 346, 340, 353, 344, 1279, 680};
testsupport::fuzz::PlainForms const forms(basicsCodes);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    forms.Test(data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    forms.AddSeed(seeds, "usernum", Lumadex::UserNum(101, 2));
    forms.AddSeed(seeds, "usernum-default", Lumadex::UserNum());
    forms.AddSeed(seeds, "kind", Lumadex::Kind(0x25));
    forms.AddSeed(seeds, "actval", Lumadex::ActVal(24576));
    forms.AddSeed(seeds, "actvalrange", Lumadex::ActValRange(10, 5));
    forms.AddSeed(seeds, "time", Lumadex::Time(90000));
    forms.AddSeed(seeds, "splittime", Lumadex::SplitTime(1000, 2000));
    forms.AddSeed(seeds, "splitpath", Lumadex::SplitPath(1, 2));
    forms.AddSeed(seeds, "timing", Lumadex::Timing());
    Lumadex::TimeCache cache;
    cache.fadeTimes.push_back(Lumadex::SplitTime(500, 500));
    cache.delayTimes.push_back(Lumadex::SplitTime(0, 0));
    cache.paths.push_back(Lumadex::SplitPath(1, 1));
    forms.AddSeed(seeds, "timecache", cache);
    forms.AddSeed(seeds, "splittimes", cache.fadeTimes);
    forms.AddSeed(seeds, "splitpaths", cache.paths);
    Lumadex::TimingList timings;
    timings.push_back(Lumadex::Timing());
    forms.AddSeed(seeds, "timings", timings);
    forms.AddSeed(seeds, "acnpriorities", Lumadex::AcnPriorityBuffer());
    // The fixture library's locations file holds one.
    StringList locations;
    locations.Append(L"/usr/share/gut/fixturelibraries/default");
    locations.Append(L"");
    forms.AddSeed(seeds, "stringlist", locations);
}
