#pragma once

#include <cstdint>
#include <optional>

class QAbstractSocket;

namespace Tufao {

// How many bytes of the connection the socket has taken from the kernel
// since it opened: those the kernel received less those still queued in it.
// Nothing when the kernel cannot tell exactly: no descriptor, bytes arriving
// between the counts each time, or the peer's end of the stream received
// (which the kernel counts as a byte).
std::optional<std::uint64_t> BytesTakenFromKernel(QAbstractSocket const& socket);

} // namespace Tufao
