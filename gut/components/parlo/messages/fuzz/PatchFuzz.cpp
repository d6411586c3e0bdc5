// FPTC Ptch, one per fixture of a media server's patch: any bytes.

#include "parlo/messages/citp_fptc.h"

#include "CitpFuzz.h"

using namespace CITP;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Msg_FPTC_PTCH const patch = parlofuzz::ReadAndLog<Msg_FPTC_PTCH>(parlofuzz::Lent(data, size));
    std::size_t const texts = static_cast<std::size_t>(patch.GetFixtureMake().size() + patch.GetFixtureName().size());
    // The texts share what is left beside 36 other bytes: 10 characters in all need a message of
    // at least 46. Two empty texts pass at any size, before the subtraction is evaluated.
    testsupport::fuzz::Check(texts == 0 || texts <= size - 36, "texts longer than the message");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    parlofuzz::Add(seeds, "ptch", testsupport::citp::WashLeftPatch());
}
