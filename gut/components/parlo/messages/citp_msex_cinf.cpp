#include "parlo/messages/citp_msex_cinf.h"

#include "parlo/messages/citp_stream.h"

namespace CITP {

Msg_MSEX_CInf::Msg_MSEX_CInf(unsigned char minorVersion) : Msg_MSEX(minorVersion, QStringLiteral("CInf")) {}

Msg_MSEX_CInf::~Msg_MSEX_CInf() = default;

QByteArray& operator>>(QByteArray& out, Msg_MSEX_CInf const& message)
{
    out >> static_cast<Msg_MSEX const&>(message);
    BodyWriter(out).U8(3).U16(0x0100).U16(0x0101).U16(0x0102);
    Msg_Header::setSize(out);
    return out;
}

} // namespace CITP
