#pragma once

#include <QAbstractSocket>

#include <sys/socket.h>

namespace Tufao {

// Ends a connection whose peer stopped taking what it was sent: a reset, so
// that neither this process nor the kernel keeps the bytes left for it.
inline void AbortWithReset(QAbstractSocket& socket)
{
    if (qintptr const fd = socket.socketDescriptor(); fd >= 0) {
        linger const now{1, 0};
        ::setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    socket.abort();
}

} // namespace Tufao
