#pragma once

#include <QtGlobal>

namespace Tufao {

// What one server grants its peers. A request over a size limit is answered
// with its status and the connection closed, before the rest is read.
struct Limits {
    // Request line and header fields: 431 above it.
    qsizetype headBytes = 16 * 1024;
    // Body, declared or chunked: 413 above it.
    qsizetype bodyBytes = 1024 * 1024;
    // Open connections, web sockets included; further ones are refused with 503.
    int connections = 256;
    // A connection with no request under way and a web socket that serves
    // nothing close after this long without a byte from the peer.
    int idleMs = 60 * 1000;
    // How long an answer parked for later may keep its request waiting.
    int parkedMs = 30 * 1000;
};

} // namespace Tufao
