#pragma once

#include "parlo/messages/citp_fptc.h"
#include "parlo/messages/citp_msex_eein.h"
#include "parlo/messages/citp_msex_elin.h"
#include "parlo/messages/citp_msex_elup.h"
#include "parlo/messages/citp_msex_glei.h"
#include "parlo/messages/citp_msex_lsta.h"
#include "parlo/messages/citp_msex_mein.h"
#include "parlo/messages/citp_msex_sinf.h"
#include "parlo/messages/citp_msex_thumbnail.h"
#include "parlo/messages/citp_peer.h"

#include <QByteArray>
#include <QString>

#include <variant>

namespace CITP {

// Where a whole message came from: a server's connection, or a datagram of
// the discovery port, from which only peer information is taken.
enum class Origin {
    Connection,
    Datagram,
};

// A received message the stack acts on, decoded, or nothing.
using Incoming = std::variant<std::monostate, Msg_PEER_PLOC, Msg_MSEX_SINF, Msg_MSEX_ELTH, Msg_MSEX_ETHN, Msg_MSEX_ELIN,
                              Msg_MSEX_MEIN, Msg_MSEX_EEIN, Msg_MSEX_GLEI, Msg_MSEX_LSTA, Msg_MSEX_ELUP, Msg_FPTC_PTCH>;

// Recognises one whole message by its content type and cookie and decodes
// it; logs what it refuses or does not handle. The peer names the sender in
// the log lines. A pure function of the bytes, apart from the log.
Incoming ReadIncoming(QByteArray const& bytes, QString const& peer, Origin origin);

} // namespace CITP
