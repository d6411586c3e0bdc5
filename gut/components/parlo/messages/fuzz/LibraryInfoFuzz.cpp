// MSEX ELIn, the libraries a media server holds: any bytes.

#include "parlo/messages/citp_msex_elin.h"

#include "CitpFuzz.h"

using namespace CITP;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Msg_MSEX_ELIN const elin = parlofuzz::ReadAndLog<Msg_MSEX_ELIN>(parlofuzz::Lent(data, size));
    // A library entry takes at least 16 bytes, so under MSEX 1.2 a message of 160 bytes may yield
    // at most 10.
    parlofuzz::CheckCount(elin, elin.GetLibraries(), size, 16);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // Covers both bounds of CheckCount(): minor 2 the one by size, the others the one of 255.
    for (std::uint8_t minor : {0, 1, 2})
        parlofuzz::Add(seeds, "elin-1." + std::to_string(minor), testsupport::citp::Libraries(minor));
}
