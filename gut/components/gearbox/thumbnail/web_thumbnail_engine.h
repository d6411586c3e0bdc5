#pragma once

#include "gearbox/thumbnail/thumbnail_pending.h"
#include "system/net/address.h"
#include "web/skarn/skarn_base.h"

#include <QThread>

namespace ThumbnailService {

// The web engine of the thumbnail paths, on port 9000 of the LAN adapter's
// IPv4 address. Beside its service thread it keeps a thread of its own for
// the media servers' replies, where the handlers live for the life of the
// process, so that replies reach them whatever becomes of the threads that
// first asked for them.
class WebThumbnailEngine : public skarn_Base {
    Q_OBJECT

public:
    static constexpr char const* Name = "Thumbnail";
    static constexpr unsigned short ServerPort = 9000;
    // How long a parked request waits for its thumbnail.
    static constexpr int ParkedMs = 10 * 1000;
    static constexpr char const* TimedOut = "thumbnail request timed out";
    // Connections beyond those of the requests that may wait.
    static constexpr int SpareConnections = 64;

    // Made and started on the first call.
    static WebThumbnailEngine& Get();

    ~WebThumbnailEngine() override;

    Net::Address getListenAddress() override;
    // Listens again on the address of the LAN adapter now in use.
    void zubnetChanged() override;

    QThread* replyThread() { return &m_replyThread; }
    PendingRequests& pending() { return m_pending; }

private:
    // Stops the service and the reply thread; once, before the exit or at the destruction.
    void End();
    WebThumbnailEngine();

    Net::Address m_listenAddress;
    QThread m_replyThread;
    PendingRequests m_pending;
};

} // namespace ThumbnailService
