#pragma once

#include "system/net/address.h"
#include "system/qorlib/thread_safety.h"
#include "zubnet/server/zubnet_server.h"

namespace ZubLog {

class Framework;

// Receives the log lines of the LAN (type 0x9801 on the multicast base + 9)
// while the service is listening, and hands each line from a known node to
// the service's signal.
class Listener : public ZubNet::Server::MessageHandler {
public:
    explicit Listener(Framework& framework);
    virtual ~Listener();
    Listener(Listener const&) = delete;
    Listener& operator=(Listener const&) = delete;

    // Registers the line type, then joins the group. False when either failed;
    // the registration stays for Stop to take back.
    bool Start();
    // Harmless when not started.
    void Stop();

    bool IsAuthNeeded() const override { return false; }
    bool IsAuthProvider() const override { return false; }
    // Always true: a bad line is logged and dropped. Each call decodes into a
    // line of its own, since the receivers of both sockets call at once.
    bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender) override;

private:
    Framework& m_framework;
    // Never held by the handler: Stop waits under it for calls in progress.
    // Taken before the LAN server's and listener's locks.
    qor::checked_mutex m_lock;
    bool m_registered GUT_GUARDED_BY(m_lock) = false;
    // The group joined, 0 while none is.
    Net::HostIp m_group GUT_GUARDED_BY(m_lock) = 0;
};

} // namespace ZubLog
