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
    // Every byte of one request, chunk framing and extensions included: 413
    // above it.
    qsizetype requestBytes = 2 * 1024 * 1024;
    // Open connections, web sockets included; further ones are refused with 503.
    int connections = 256;
    // Open connections of one peer address. A peer over its share is refused,
    // and when all are taken one of the address holding most of them is
    // closed for a new client of another address.
    int peerConnections = 64;
    // A connection with no request under way and a web socket that serves
    // nothing close after this long without a byte from the peer.
    int idleMs = 60 * 1000;
    // How long a request head may take from its first byte: 408 after it.
    int headMs = 10 * 1000;
    // The least average rate of a body, in bytes a second, after a first
    // headMs of grace: 408 below it.
    qsizetype bodyBytesPerSecond = 16 * 1024;
    // How long an answer parked for later may keep its request waiting.
    int parkedMs = 30 * 1000;
    // Answers and frames written but not yet taken by the peer: above it the
    // connection stops reading, and reads on once half of that is left.
    qsizetype outputBytes = 1024 * 1024;
    // How long a peer may leave its connection above outputBytes before it
    // is closed.
    int drainMs = 10 * 1000;
    // Incoming web-socket frames and messages: the socket closes with 1009
    // above them.
    qsizetype frameBytes = 1024 * 1024;
    qsizetype messageBytes = 1024 * 1024;
};

} // namespace Tufao
