// MSEX MEIn, the clips of a media library: any bytes.

#include "parlo/messages/citp_msex_mein.h"

#include "CitpFuzz.h"

using namespace CITP;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Msg_MSEX_MEIN const mein = parlofuzz::ReadAndLog<Msg_MSEX_MEIN>(parlofuzz::Lent(data, size));
    // A clip takes at least 26 bytes, so a 100-byte message of MSEX 1.2 may yield at most 3, which
    // fill 78.
    parlofuzz::CheckCount(mein, mein.GetMediaInformation(), size, 26);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // Minor 2 runs into the bound by size, 0 and 1 into the bound of 255.
    for (std::uint8_t minor : {0, 1, 2})
        parlofuzz::Add(seeds, "mein-1." + std::to_string(minor), testsupport::citp::Media(minor));
}
