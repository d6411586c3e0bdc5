// PINF PNam from a media server's connection: any bytes.

#include "parlo/messages/citp_peer.h"

#include "CitpFuzz.h"

using namespace CITP;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Msg_PEER_PNAM const pnam = parlofuzz::ReadAndLog<Msg_PEER_PNAM>(parlofuzz::Lent(data, size));
    // The name can only fill what follows the 24 bytes of header and cookie. An empty one passes
    // before the subtraction is evaluated.
    testsupport::fuzz::Check(pnam.GetName().isEmpty() || static_cast<std::size_t>(pnam.GetName().size()) <= size - 24,
                             "name longer than the message");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    QByteArray bytes;
    // The message's own writer makes the seed: 24 bytes, 12 characters and a zero, 37 in all.
    bytes >> Msg_PEER_PNAM(QStringLiteral("ZubCitpLayer"));
    seeds.Add("pnam", std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}
