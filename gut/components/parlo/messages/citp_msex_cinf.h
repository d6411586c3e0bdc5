#pragma once

#include "parlo/messages/citp_msex.h"

namespace CITP {

// Client information: the MSEX versions this console speaks, 1.0 to 1.2,
// whatever version its header carries; write only, logged through the MSEX
// layer's text.
class Msg_MSEX_CInf : public Msg_MSEX {
public:
    explicit Msg_MSEX_CInf(unsigned char minorVersion);
    Msg_MSEX_CInf(Msg_MSEX_CInf const&) = default;
    Msg_MSEX_CInf& operator=(Msg_MSEX_CInf const&) = default;
    ~Msg_MSEX_CInf() override;
};

QByteArray& operator>>(QByteArray& out, Msg_MSEX_CInf const& message);

} // namespace CITP
