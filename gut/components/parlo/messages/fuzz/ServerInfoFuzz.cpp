// MSEX SInf, the first answer of every media server: any bytes.

#include "parlo/messages/citp_msex_sinf.h"

#include "CitpFuzz.h"

using namespace CITP;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Msg_MSEX_SINF const sinf = parlofuzz::ReadAndLog<Msg_MSEX_SINF>(parlofuzz::Lent(data, size));
    // Each of these four lists has a one-byte count, so the bound holds in every version and needs
    // no look at the minor.
    testsupport::fuzz::Check(sinf.GetLayerInformations().size() <= 255 &&
                                 sinf.GetSupportedMSEXVersions().size() <= 255 &&
                                 sinf.GetThumbnailFormats().size() <= 255 && sinf.GetStreamFormats().size() <= 255,
                             "8-bit count beyond 255");
    // The usual text form of a UUID is 32 hex digits and 4 hyphens; a message without one leaves
    // it empty.
    testsupport::fuzz::Check(sinf.GetUUID().isEmpty() || sinf.GetUUID().size() == 36, "UUID not of 36 characters");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // Minors 0 and 1 come from one builder, while 1.2 has a builder of its own.
    for (std::uint8_t minor : {0, 1})
        parlofuzz::Add(seeds, "sinf-1." + std::to_string(minor), testsupport::citp::ServerInformation(minor));
    parlofuzz::Add(seeds, "sinf-1.2", testsupport::citp::ServerInformation12());
}
