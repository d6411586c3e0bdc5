// The trailer of a clip held in memory: any bytes.

#include "playback/vantor/media/zub_media_magic.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // A copy of exactly the given length, so the sanitizer sees any read past it.
    std::vector<char> const bytes(data, data + size);
    pb::ZubMediaMagic magic(bytes.data(), static_cast<int>(bytes.size()));
    bool const marked = magic.readMagic();
    testsupport::fuzz::Check(!marked || (size >= 10 && data[size - 10] == 0xEB && data[size - 9] == 0x90),
                             "marked only by 0xEB 0x90 ten bytes from the end");
    if (size >= 10) {
        float first;
        std::memcpy(&first, data + size - 8, 4);
        testsupport::fuzz::Check(std::memcmp(&first, &magic.m_value1, 4) == 0, "the first value as stored");
    }
    testsupport::fuzz::Check(!magic.makeMagic(1, 2), "no trailer appended to a buffer");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    float const values[2] = {1.0f, 2.0f};
    std::string trailer("\xEB\x90", 2);
    trailer.append(reinterpret_cast<char const*>(values), sizeof values);
    seeds.Add("trailer", trailer);
    seeds.Add("clip-and-trailer", std::string(100, 'c') + trailer);
    seeds.Add("nine-bytes", trailer.substr(1));
}
