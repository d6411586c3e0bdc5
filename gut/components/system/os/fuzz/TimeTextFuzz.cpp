// Times of day as text ("h:mm:ss.mmm"). Fields are stored unchecked (minutes
// up to 255, a text longer than its 19 characters cut), so only a time
// within the ranges of its fields must show as a text that reads back.

#include "system/os/ostime.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <string>

using testsupport::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    Os::TimeVals const time{qor::string<char>(text.c_str())};
    qor::string<char> const shown = time.toString();
    Os::TimeVals const back{shown};
    bool const valid = time.minutes < 60 && time.seconds < 60 && time.milliseconds < 1000 && shown.size() < 19;
    Check(!valid || (back.hours == time.hours && back.minutes == time.minutes && back.seconds == time.seconds &&
                     back.milliseconds == time.milliseconds),
          "shown time does not read back");
    Check(Os::TimeVals(time.toTimeMs()).toTimeMs() == time.toTimeMs(), "time in milliseconds does not split back");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    for (std::uint32_t ms : {0u, 3723004u, 0xFFFFFFFFu})
        seeds.Add("time-" + std::to_string(ms), Os::TimeVals(Os::TimeMs(ms)).toString().c_str());
}
