// The relay's line splitter over any bytes: the lines it hands over and
// the unfinished rest put back together give the bytes, no line holds a
// newline, and what it took ends with one.

#include "programs/rx5k/SyslogLines.h"

#include "testsupport/fuzz/FuzzTarget.h"

#include <string>
#include <string_view>

using testsupport::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const bytes(reinterpret_cast<char const*>(data), size);
    std::string joined;
    std::size_t const taken = SplitSyslogLines(bytes, [&](std::string_view line) {
        Check(line.find('\n') == std::string_view::npos, "a line holds no newline");
        joined.append(line);
        joined.push_back('\n');
    });
    Check(taken <= size, "no more taken than given");
    Check(taken == 0 || bytes[taken - 1] == '\n', "what was taken ends with a newline");
    Check(bytes.substr(taken).find('\n') == std::string_view::npos, "the rest is one unfinished line");
    Check(joined == bytes.substr(0, taken), "the lines give back what was taken");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("lines", std::string_view("Dec 19 18:00:01 rx5k kernel: usb 1-1: new device\n\nhalf"));
    seeds.Add("one-line", std::string_view("x\n"));
}
