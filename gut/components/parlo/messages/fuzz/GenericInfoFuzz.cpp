// MSEX GLEI, the elements of the other library types: any bytes.

#include "parlo/messages/citp_msex_glei.h"

#include "CitpFuzz.h"

using namespace CITP;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Msg_MSEX_GLEI const glei = parlofuzz::ReadAndLog<Msg_MSEX_GLEI>(parlofuzz::Lent(data, size));
    parlofuzz::CheckCount(glei, glei.GetGenericInformation(), size, 17);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    for (std::uint8_t minor : {1, 2})
        parlofuzz::Add(seeds, "glei-1." + std::to_string(minor), testsupport::citp::Generic(minor));
}
