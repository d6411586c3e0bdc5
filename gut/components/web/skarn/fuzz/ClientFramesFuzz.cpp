// A client's web-socket stream of any bytes, in any pieces: the frame heads
// read whole and read in pieces agree.

#include "testsupport/fuzz/FuzzTarget.h"
#include "web/skarn/tufao/clientframes.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte says where the stream is cut, the rest is the stream.
    char const* const stream = reinterpret_cast<char const*>(data + 1);
    std::size_t const length = size - 1;
    std::size_t const cut = length ? data[0] % (length + 1) : 0;
    Tufao::ClientFrames whole;
    bool const fine = whole.Take(stream, length);
    Tufao::ClientFrames pieces;
    bool const first = pieces.Take(stream, cut);
    bool const second = pieces.Take(stream + cut, length - cut);
    testsupport::fuzz::Check(first || !second, "a refusal holds");
    testsupport::fuzz::Check(second == fine, "the pieces read as the whole");
    testsupport::fuzz::Check(whole.PayloadLeft() == pieces.PayloadLeft(), "the pieces end where the whole does");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("masked", std::string_view("\x03\x81\x82\x01\x02\x03\x04pp\x81\x80\x01\x02\x03\x04", 15));
    seeds.Add("unmasked", std::string_view("\x05\x81\x82\x01\x02\x03\x04pp\x81\x02pp", 13));
    seeds.Add("long", std::string_view("\x04\x82\xFF\x00\x00\x00\x00\x00\x01\x00\x00\x01\x02\x03\x04", 15));
}
