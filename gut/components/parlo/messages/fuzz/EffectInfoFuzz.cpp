// MSEX EEIn, the effects of an effect library: any bytes.

#include "parlo/messages/citp_msex_eein.h"

#include "CitpFuzz.h"

using namespace CITP;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Msg_MSEX_EEIN const eein = parlofuzz::ReadAndLog<Msg_MSEX_EEIN>(parlofuzz::Lent(data, size));
    // An effect takes at least 10 bytes, so a 100-byte message of MSEX 1.2 may yield at most 10 of
    // them.
    parlofuzz::CheckCount(eein, eein.GetEffectInformation(), size, 10);
    // The parameter names have a count of their own inside each effect, held to 255 in both
    // versions.
    for (Msg_MSEX_EEIN::EffectInformation const& effect : eein.GetEffectInformation())
        testsupport::fuzz::Check(effect.EffectParameterNames.size() <= 255, "8-bit count beyond 255");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // std::to_string() takes the minor as an int, so the names end in digits and not in control
    // characters.
    for (std::uint8_t minor : {1, 2})
        parlofuzz::Add(seeds, "eein-1." + std::to_string(minor), testsupport::citp::Effects(minor));
}
