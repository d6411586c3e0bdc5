// PINF PLoc, multicast by every peer on the fixture network: any bytes.

#include "parlo/messages/citp_peer.h"

#include "CitpFuzz.h"

using namespace CITP;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Msg_PEER_PLOC const ploc = parlofuzz::ReadAndLog<Msg_PEER_PLOC>(parlofuzz::Lent(data, size));
    std::size_t const texts =
        static_cast<std::size_t>(ploc.GetType().size() + ploc.GetName().size() + ploc.GetState().size());
    testsupport::fuzz::Check(size < 26 || texts <= size - 26, "texts longer than the message");
    // A PLoc whose texts all end in their zero writes its body back as it came.
    if (texts + 29 == size) {
        QByteArray again;
        again >> ploc;
        testsupport::fuzz::Check(static_cast<std::size_t>(again.size()) == size &&
                                     again.mid(24) == parlofuzz::Lent(data, size).mid(24),
                                 "PLoc round trip");
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    QByteArray bytes;
    bytes >> Msg_PEER_PLOC(QStringLiteral("MediaServer"), QStringLiteral("Stage"), QStringLiteral("Running"), 4660);
    seeds.Add("ploc", std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    bytes >> Msg_PEER_PLOC(QStringLiteral("LightingConsole"), QStringLiteral("Zub 4"), QStringLiteral("Running"), 0);
    seeds.Add("console", std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}
