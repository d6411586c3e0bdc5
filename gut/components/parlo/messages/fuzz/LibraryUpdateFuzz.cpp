// MSEX ELUp, a media server's notice that a library changed: any bytes.

#include "parlo/messages/citp_msex_elup.h"

#include "CitpFuzz.h"

using namespace CITP;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Msg_MSEX_ELUP const elup = parlofuzz::ReadAndLog<Msg_MSEX_ELUP>(parlofuzz::Lent(data, size));
    bool any = false;
    // The counter is wider than the element number: an unsigned char would wrap from 255 to 0 and
    // the loop would not end. Once one element is found, the getter is no longer called.
    for (unsigned int n = 0; n < 256; ++n)
        any = any || elup.GetElementChanged(static_cast<unsigned char>(n));
    testsupport::fuzz::Check(!any || elup.GetMsexVersionMinor() == 2, "changed elements outside MSEX 1.2");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    using testsupport::citp::MessageBuilder;
    parlofuzz::Add(seeds, "elup-1.0", MessageBuilder::Msex(0, "ELUp").U8(1).U8(5).U8(0x03));
    // Both raw blocks are 32 bytes, or 256 bits, as many as the elements asked about above. The
    // strings are built by length because they contain zero bytes.
    parlofuzz::Add(seeds, "elup-1.2",
                   MessageBuilder::Msex(2, "ELUp")
                       .U8(1)
                       .Library(1, 0, 2, 0)
                       .U8(0x11)
                       .Raw(std::string(31, '\0') + '\x80')
                       .Raw(std::string(32, '\x01')));
}
