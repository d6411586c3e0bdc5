#pragma once

// What every fuzz target defines: the entry libFuzzer calls with one input,
// and its seed corpus. A target is one *Fuzz.cpp file in a fuzz/ folder; it
// is built twice over: for libFuzzer (scripts/fuzz) and, in the test builds,
// with a main that replays its seeds and regression inputs under CTest.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport::fuzz {

// Seeds are valid encodings written by the system's own writers when the
// corpus is made, so they follow every change of the formats.
class Seeds {
public:
    // The name becomes a file name: letters, digits, '-', '_' and '.' only.
    void Add(std::string name, std::string_view bytes);
    void Add(std::string name, std::vector<std::uint8_t> const& bytes)
    {
        Add(std::move(name), std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
    }

    std::vector<std::pair<std::string, std::string>> const& All() const { return m_seeds; }

private:
    std::vector<std::pair<std::string, std::string>> m_seeds;
};

// A property the code must keep for every input (a round trip, a bound):
// when it does not, the input is reported as a crash.
[[noreturn]] void Fail(char const* what);
inline void Check(bool kept, char const* what)
{
    if (!kept)
        Fail(what);
}

} // namespace testsupport::fuzz

// Defined by each target.
void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds);
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);
