// MSEX LSta, what each layer of a media server plays: any bytes.

#include "parlo/messages/citp_msex_lsta.h"

#include "CitpFuzz.h"

using namespace CITP;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Msg_MSEX_LSTA const lsta = parlofuzz::ReadAndLog<Msg_MSEX_LSTA>(parlofuzz::Lent(data, size));
    // The layer count is one byte in the versions read here, whatever the message claims.
    testsupport::fuzz::Check(lsta.GetLayerStatus().size() <= 255, "8-bit count beyond 255");
    unsigned char const minor = lsta.GetMsexVersionMinor();
    // Entries are read for MSEX 1.0 and 1.2 alone; a message of minor 1 or an unknown minor must
    // give an empty list.
    testsupport::fuzz::Check(minor == 0 || minor == 2 || lsta.GetLayerStatus().empty(),
                             "entries of a version not read");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // One seed for each version that yields entries.
    parlofuzz::Add(seeds, "lsta-1.0", testsupport::citp::LayerStatus(0));
    parlofuzz::Add(seeds, "lsta-1.2", testsupport::citp::LayerStatus(2));
}
